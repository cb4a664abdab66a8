// The free play buffers: remove waits up to a second for one.
#pragma once

#include "PlayBufferQueue.h"

using BlockingPlayBufferQueueBase = com_velnor_kdt_VideoOutput::BlockingQueueOf<com_velnor_kdt_PlayBufferQueue>;

class com_velnor_kdt_BlockingPlayBufferQueue : public BlockingPlayBufferQueueBase {
    OSDeclareDefaultStructors(com_velnor_kdt_BlockingPlayBufferQueue)
};
