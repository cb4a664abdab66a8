// The queue of lent board buffers (HD, main or secondary).
#include "LocalAddressQueue.h"

OSDefineMetaClassAndStructors(com_velnor_kdt_LocalAddressQueue, LocalAddressQueueBase)
