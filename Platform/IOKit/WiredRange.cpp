// Wiring of a task's range: checked and taken at prepare, bound to the memory it had then, given back at complete.
#include "WiredRange.h"

#include <IOKit/IOLib.h>
#include <Kernel/Task.h>

#include <algorithm>
#include <new>
#include <vector>

namespace Kernel {

namespace {

// The kernel's pages of wired ranges are kept for the next wiring: playback wires a frame of the same size over
// and over, and fresh pages would cost a page fault each, every frame.
class PagePool {
public:
    static PagePool& get()
    {
        static PagePool* pool = new PagePool;
        return *pool;
    }

    // Kept pages of at least `length` bytes and at most twice that, or new ones (null when memory is short).
    WiredRange::Pages take(uint64_t length)
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            auto fits = std::find_if(m_kept.begin(), m_kept.end(), [length](const WiredRange::Pages& pages) {
                return pages.capacity >= length && pages.capacity / 2 <= length;
            });
            if (fits != m_kept.end()) {
                WiredRange::Pages pages = std::move(*fits);
                m_kept.erase(fits);
                m_keptBytes -= pages.capacity;
                return pages;
            }
        }
        return {std::unique_ptr<unsigned char[]>(new (std::nothrow) unsigned char[length]), length};
    }

    void give(WiredRange::Pages pages)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!pages.bytes || m_kept.size() >= kMostKept || m_keptBytes + pages.capacity > kMostKeptBytes)
            return;
        m_keptBytes += pages.capacity;
        m_kept.push_back(std::move(pages));
    }

private:
    static constexpr size_t kMostKept = 8;
    static constexpr uint64_t kMostKeptBytes = uint64_t(64) << 20;

    std::mutex m_lock;
    std::vector<WiredRange::Pages> m_kept;
    uint64_t m_keptBytes = 0;
};

}  // namespace

WiredRange::WiredRange(task_t task, uint64_t address, uint64_t length, Pages pages)
    : m_task(task), m_address(address), m_length(length), m_pages(std::move(pages))
{
    m_task->retain();
}

WiredRange::~WiredRange()
{
    PagePool::get().give(std::move(m_pages));
    m_task->release();
}

std::shared_ptr<WiredRange> WiredRange::wire(task_t task, uint64_t address, uint64_t length, IODirection direction,
                                             IOReturn* result)
{
    *result = kIOReturnVMError;
    std::string mappings = task->describeMappings(address, length, direction & kIODirectionIn);
    if (mappings.empty())
        return nullptr;
    // Taking a played frame would cost a copy of it every frame, beside the device's own read.
    const bool readWhereItLies = !(direction & kIODirectionIn) && task->memory().sharesKernelAddressSpace();
    Pages pages = readWhereItLies ? Pages{nullptr, 0} : PagePool::get().take(length);
    if (!readWhereItLies && !pages.bytes) {
        *result = kIOReturnNoMemory;
        return nullptr;
    }
    std::shared_ptr<WiredRange> wired(new WiredRange(task, address, length, std::move(pages)));
    wired->m_mappings = std::move(mappings);
    // Incoming memory starts with what the task holds too, so that bytes no device writes go back unchanged.
    if (!readWhereItLies && !task->readMemory(address, wired->m_pages.bytes.get(), length))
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
