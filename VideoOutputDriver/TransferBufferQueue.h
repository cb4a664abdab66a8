// The queue of host-to-board frame transfers, searchable by frame.
#pragma once

#include "TransferBuffer.h"
#include "VideoOutputQueue.h"

using TransferBufferQueueBase = com_velnor_kdt_VideoOutput::QueueOf<com_velnor_kdt_TransferBuffer>;

class com_velnor_kdt_TransferBufferQueue : public TransferBufferQueueBase {
    OSDeclareDefaultStructors(com_velnor_kdt_TransferBufferQueue)
};
