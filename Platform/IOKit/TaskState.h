// What the kernel keeps for a task besides its credentials: its open connections, the kernel memory mapped
// into it, its death handlers, and the lock that keeps its death from overtaking a memory access.
#pragma once

#include <Kernel/Task.h>

#include <functional>
#include <mutex>
#include <shared_mutex>
#include <utility>
#include <vector>

class IOUserClient;
class IOMemoryMap;

struct TaskState {
    std::mutex lock;
    // Memory accesses hold it shared; the task's death takes it exclusively once it is marked dead.
    std::shared_mutex access;

    // Guarded by `lock`.
    std::vector<IOUserClient*> connections;  // retained
    // Kernel memory mapped into the task: which kernel bytes appear at which task address.
    struct Mapping {
        uint64_t kernelAddress;
        uint64_t length;
        uint64_t address;
        IOMemoryMap* map;  // not retained: the map removes its record before it goes
    };
    std::vector<Mapping> mappings;
    std::vector<std::pair<uint64_t, std::function<void()>>> deathHandlers;
    uint64_t nextHandlerId = 1;
};

namespace Kernel {

// A connection's part in its task's death: clientDied once, its mappings released (UserClientServer.cpp).
void connectionTaskDied(IOUserClient* connection);
// Takes a mapping of kernel memory out of its dying task (IOMemoryMap.cpp); called with the task's lock held.
void mappingTaskDied(IOMemoryMap* map);

}  // namespace Kernel
