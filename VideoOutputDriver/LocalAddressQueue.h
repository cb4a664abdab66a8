// The queue of lent board buffers (HD, main or secondary).
#pragma once

#include "VideoOutputTypes.h"
#include "VideoOutputQueue.h"

using LocalAddressQueueBase = com_velnor_kdt_VideoOutput::QueueOf<com_velnor_kdt_VideoOutput::LocalAddress>;

class com_velnor_kdt_LocalAddressQueue : public LocalAddressQueueBase {
    OSDeclareDefaultStructors(com_velnor_kdt_LocalAddressQueue)
};
