// The queue of play buffers, searchable by frame.
#include "PlayBufferQueue.h"

OSDefineMetaClassAndStructors(com_velnor_kdt_PlayBufferQueue, PlayBufferQueueBase)
