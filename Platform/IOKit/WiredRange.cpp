// Wiring of a task's range: checked and taken at prepare, bound to the memory it had then, given back at complete.
#include "WiredRange.h"

#include <IOKit/IOLib.h>
#include <Kernel/Task.h>

#include <algorithm>
#include <new>

namespace Kernel {

WiredRange::WiredRange(task_t task, uint64_t address, uint64_t length, unsigned char* bytes)
    : m_task(task), m_address(address), m_length(length), m_bytes(bytes)
{
    m_task->retain();
}

WiredRange::~WiredRange()
{
    m_task->release();
}

std::shared_ptr<WiredRange> WiredRange::wire(task_t task, uint64_t address, uint64_t length, IODirection direction,
                                             IOReturn* result)
{
    *result = kIOReturnVMError;
    std::string mappings = task->describeMappings(address, length, direction & kIODirectionIn);
    if (mappings.empty())
        return nullptr;
    unsigned char* bytes = new (std::nothrow) unsigned char[length];
    if (!bytes) {
        *result = kIOReturnNoMemory;
        return nullptr;
    }
    std::shared_ptr<WiredRange> wired(new WiredRange(task, address, length, bytes));
    wired->m_mappings = std::move(mappings);
    // Incoming memory starts with what the task holds too, so that bytes no device writes go back unchanged.
    if (!task->readMemory(address, bytes, length))
        return nullptr;
    *result = kIOReturnSuccess;
    return wired;
}

bool WiredRange::reachable() const
{
    return m_task->isAlive();
}

void WiredRange::noteWritten(uint64_t address, uint64_t length)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_dirtyStart == m_dirtyEnd) {
        m_dirtyStart = address;
        m_dirtyEnd = address + length;
    } else {
        m_dirtyStart = std::min(m_dirtyStart, address);
        m_dirtyEnd = std::max(m_dirtyEnd, address + length);
    }
}

bool WiredRange::flush()
{
    uint64_t start, end;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        start = m_dirtyStart;
        end = m_dirtyEnd;
        m_dirtyStart = m_dirtyEnd = 0;
        if (m_unbound)
            return false;
    }
    if (start == end)
        return true;
    if (!m_task->isAlive())
        return false;
    if (m_task->describeMappings(m_address, m_length, true) != m_mappings) {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_unbound = true;
        }
        IOLog("IOMemoryDescriptor::complete - the task unmapped or replaced %llu bytes at 0x%llx while they were "
              "wired; nothing written back\n",
              static_cast<unsigned long long>(m_length), static_cast<unsigned long long>(m_address));
        return false;
    }
    return m_task->writeMemory(start, at(start), end - start);
}

}  // namespace Kernel
