// The queue of host-to-board frame transfers, searchable by frame.
#include "TransferBufferQueue.h"

OSDefineMetaClassAndStructors(com_velnor_kdt_TransferBufferQueue, TransferBufferQueueBase)
