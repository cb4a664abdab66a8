// The free frame transfers: remove waits up to a second for one.
#pragma once

#include "TransferBufferQueue.h"

using BlockingTransferBufferQueueBase = com_velnor_kdt_VideoOutput::BlockingQueueOf<com_velnor_kdt_TransferBufferQueue>;

class com_velnor_kdt_BlockingTransferBufferQueue : public BlockingTransferBufferQueueBase {
    OSDeclareDefaultStructors(com_velnor_kdt_BlockingTransferBufferQueue)
};
