// The queue of play buffers, searchable by frame.
#pragma once

#include "PlayBuffer.h"
#include "VideoOutputQueue.h"

using PlayBufferQueueBase = com_velnor_kdt_VideoOutput::QueueOf<com_velnor_kdt_PlayBuffer>;

class com_velnor_kdt_PlayBufferQueue : public PlayBufferQueueBase {
    OSDeclareDefaultStructors(com_velnor_kdt_PlayBufferQueue)
};
