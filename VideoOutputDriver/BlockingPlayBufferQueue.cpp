// The free play buffers: remove waits up to a second for one.
#include "BlockingPlayBufferQueue.h"

OSDefineMetaClassAndStructors(com_velnor_kdt_BlockingPlayBufferQueue, BlockingPlayBufferQueueBase)
