// The free frame transfers: remove waits up to a second for one.
#include "BlockingTransferBufferQueue.h"

OSDefineMetaClassAndStructors(com_velnor_kdt_BlockingTransferBufferQueue, BlockingTransferBufferQueueBase)
