// Mappings: what they hold, the task's record of kernel memory shown in it, and unmapping.
#include <IOKit/IOMemoryDescriptor.h>

#include "TaskState.h"

// Ties a mapped address to whatever must be undone when the mapping ends. withResource builds the
// map and, for kernel memory shown in a task, records it in that task's list. The mapping ends by
// unmap, by the last release or by the task's death, and moving the resource out under m_lock
// ensures that just one of them gets it. Where both locks are needed at once, the task's lock is
// taken before m_lock.
OSDefineMetaClassAndStructors(IOMemoryMap, OSObject)

struct IOMemoryMapAccess {
    // With the task's lock held, as the task dies: the mapping goes without writing anything back.
    static void taskDied(IOMemoryMap* map)
    {
        map->m_recorded = false;
        // Declared outside the inner block, so that the resource is destroyed after m_lock is
        // released.
        std::unique_ptr<IOMemoryMap::Resource> resource;
        {
            std::lock_guard<std::mutex> guard(map->m_lock);
            resource = std::move(map->m_resource);
        }
    }
};

void Kernel::mappingTaskDied(IOMemoryMap* map)
{
    IOMemoryMapAccess::taskDied(map);
}

IOMemoryMap* IOMemoryMap::withResource(IOMemoryDescriptor* descriptor, task_t task, mach_vm_address_t address,
                                       mach_vm_size_t length, IOOptionBits options,
                                       std::unique_ptr<Resource> resource, uint64_t sharedKernelAddress)
{
    IOMemoryMap* map = OSTypeAlloc(IOMemoryMap);
    if (!map || !map->init()) {
        OSSafeRelease(map);
        return nullptr;
    }
    if (descriptor)
        descriptor->retain();
    task->retain();
    map->m_descriptor = descriptor;
    map->m_task = task;
    map->m_address = address;
    map->m_length = length;
    map->m_options = options;
    map->m_resource = std::move(resource);
    if (sharedKernelAddress) {
        {
            // Testing for life and adding the record under one lock leaves no gap in which the
            // task could die and miss this map.
            std::lock_guard<std::mutex> guard(task->state().lock);
            if (task->isAlive()) {
                task->state().mappings.push_back({sharedKernelAddress, length, address, map});
                map->m_recorded = true;
            }
        }
        // Released outside the lock, because free takes the same task lock again in
        // releaseResource.
        if (!map->m_recorded) {
            map->release();
            return nullptr;
        }
    }
    return map;
}

void IOMemoryMap::releaseResource(bool flush)
{
    if (m_task) {
        std::lock_guard<std::mutex> guard(m_task->state().lock);
        if (m_recorded) {
            // The record goes before the resource, so findMapping cannot hand out an address that
            // is being unmapped.
            std::erase_if(m_task->state().mappings,
                          [this](const TaskState::Mapping& mapping) { return mapping.map == this; });
            m_recorded = false;
        }
    }
    std::unique_ptr<Resource> resource;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        resource = std::move(m_resource);
    }
    if (resource && flush)
        resource->flush();
}

IOReturn IOMemoryMap::unmap()
{
    // A second call finds no resource and does nothing. Bytes that cannot be written back do not
    // change the result.
    releaseResource(true);
    return kIOReturnSuccess;
}

void IOMemoryMap::free()
{
    // Needs m_task to remove the record, so it runs before the task reference is dropped.
    releaseResource(true);
    OSSafeReleaseNULL(m_descriptor);
    if (m_task)
        m_task->release();
    m_task = nullptr;
    OSObject::free();
}
