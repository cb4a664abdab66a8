// Windows of the synthetic bus address space and the resolution of device transfers through them.
#include "BusAddressSpace.h"

#include "SharedMemory.h"
#include "WiredRange.h"

#include <IOKit/IOLib.h>
#include <Kernel/Task.h>

#include <cstring>
#include <mutex>

namespace Kernel {

namespace {

// Gives DMA a private range of bus addresses and turns a device's accesses back into memory
// copies. Opening a window reserves bus addresses for a memory range and keeps its task alive;
// commands ask for the bus address of an offset, and a device's transfer is looked up by address,
// checked and copied. The window table and the free space share one reader-writer lock: opening
// and closing take it exclusively, lookups and transfers share it.
uint64_t pageSize()
{
    return SharedMemory::pageSize();
}

// Clears the offset within the page, which relies on the page size being a power of two. With 4
// KiB pages 0x12345 becomes 0x12000.
uint64_t pageDown(uint64_t value)
{
    return value & ~(pageSize() - 1);
}

}  // namespace

BusAddressSpace& BusAddressSpace::get()
{
    // Allocated once and never destroyed, so buffers released during program exit can still close
    // their windows.
    static BusAddressSpace* instance = new BusAddressSpace;
    return *instance;
}

// The caller holds m_lock exclusively. Returns 0 for failure, which can't be mistaken for a window
// since both spaces begin far above it.
uint64_t BusAddressSpace::allocate(uint64_t span, uint64_t limit)
{
    if (limit >= kHighBase) {
        if (m_nextHigh + span - 1 > limit)
            return 0;
        uint64_t base = m_nextHigh;
        m_nextHigh += span + pageSize();  // a gap page keeps neighbouring windows apart
        return base;
    }
    for (auto run = m_lowFree.begin(); run != m_lowFree.end(); ++run) {
        uint64_t base = run->first;
        uint64_t size = run->second;
        // First fit in address order. The window's last byte, not its end, is held against the
        // limit, so a window may finish exactly on it.
        if (size < span || base + span - 1 > limit)
            continue;
        // The run is removed and its tail put back under a new key, because the map is keyed by
        // where a run starts.
        m_lowFree.erase(run);
        if (size > span)
            m_lowFree[base + span] = size - span;
        return base;
    }
    return 0;
}

void BusAddressSpace::releaseLow(uint64_t base, uint64_t span)
{
    // Merges the freed span with the run after it and then the one before, so that no two free
    // runs touch. Freeing 0x2000 bytes at 0x40001000 between runs ending and starting at its edges
    // leaves a single run.
    auto next = m_lowFree.lower_bound(base);
    if (next != m_lowFree.end() && base + span == next->first) {
        span += next->second;
        next = m_lowFree.erase(next);
    }
    if (next != m_lowFree.begin()) {
        auto previous = std::prev(next);
        if (previous->first + previous->second == base) {
            previous->second += span;
            return;
        }
    }
    m_lowFree[base] = span;
}

uint64_t BusAddressSpace::open(const IOMemoryDescriptor::Range& range, IODirection direction, bool contiguous,
                               uint64_t limit)
{
    Window window;
    window.range = range;
    window.direction = direction;
    // A stride of two pages leaves an unused page after each page of the range, so a device that
    // runs past a page end hits a hole instead of the next page.
    window.stride = contiguous ? pageSize() : 2 * pageSize();
    window.firstPage = pageDown(range.address);
    // Counts pages touched, not length divided by page size, and needs a length of at least 1.
    // With 4 KiB pages, 0x20 bytes at 0x1FF0 touch two pages.
    window.pages = (pageDown(range.address + range.length - 1) - window.firstPage) / pageSize() + 1;
    std::unique_lock<std::shared_mutex> guard(m_lock);
    uint64_t base = allocate(window.span(), limit);
    if (!base)
        return 0;
    // Retained after the allocation has succeeded, so the failing return has nothing to undo.
    range.task->retain();
    m_windows[base] = window;
    return base;
}

void BusAddressSpace::close(uint64_t base)
{
    task_t task = nullptr;
    {
        // Taking the lock exclusively waits for transfers in flight through the window.
        std::unique_lock<std::shared_mutex> guard(m_lock);
        auto found = m_windows.find(base);
        if (found == m_windows.end())
            return;
        task = found->second.range.task;
        // Low space is scarce and goes back to the free list; high addresses are left unused for
        // good.
        if (base < kLowEnd)
            releaseLow(base, found->second.span());
        m_windows.erase(found);
    }
    // Outside the lock, so whatever the last release of a task sets off doesn't run while m_lock
    // is held.
    task->release();
}

uint64_t BusAddressSpace::busAddress(uint64_t base, uint64_t offset, uint64_t* consecutive) const
{
    std::shared_lock<std::shared_mutex> guard(m_lock);
    auto found = m_windows.find(base);
    if (found == m_windows.end() || offset >= found->second.range.length)
        return 0;
    const Window& window = found->second;
    uint64_t host = window.range.address + offset;
    uint64_t page = (pageDown(host) - window.firstPage) / pageSize();
    if (consecutive) {
        uint64_t toEnd = window.range.length - offset;
        *consecutive = window.stride == pageSize() ? toEnd : std::min(toEnd, pageSize() - (host - pageDown(host)));
    }
    // For a window on 0x1FF0 with 4 KiB pages and a stride of 0x2000, offset 0x20 is host address
    // 0x2010 on page 1, so the result is base + 0x2010.
    return base + page * window.stride + (host - pageDown(host));
}

bool BusAddressSpace::transfer(const char* device, uint64_t busAddress, void* buffer, size_t length, bool toDevice)
{
    std::shared_lock<std::shared_mutex> guard(m_lock);
    return transferLocked(device, busAddress, buffer, length, toDevice);
}

size_t BusAddressSpace::transfer(const char* device, const Machine::PciBusPort::DmaPiece* pieces, size_t count,
                                 bool toDevice)
{
    std::shared_lock<std::shared_mutex> guard(m_lock);
    // Pieces before the failing one have already been moved and stay moved.
    for (size_t i = 0; i < count; i++)
        if (!transferLocked(device, pieces[i].busAddress, pieces[i].device, pieces[i].length, toDevice))
            return i;
    return count;
}

bool BusAddressSpace::transferLocked(const char* device, uint64_t busAddress, void* buffer, size_t length,
                                     bool toDevice)
{
    const char* what = toDevice ? "read" : "write";
    size_t done = 0;
    while (done < length) {
        uint64_t address = busAddress + done;
        // The first window above the address is found, so the one before it is the sole candidate
        // to contain it.
        auto after = m_windows.upper_bound(address);
        const Window* window = after == m_windows.begin() ? nullptr : &std::prev(after)->second;
        uint64_t base = window ? std::prev(after)->first : 0;
        uint64_t relative = address - base;
        uint64_t inPage = window ? relative % window->stride : 0;
        uint64_t host = window ? window->firstPage + relative / window->stride * pageSize() + inPage : 0;
        // Beyond the window's end, this refuses the hole after a page and the parts of the first
        // and last page that lie outside the range.
        if (!window || relative >= window->span() || inPage >= pageSize() || host < window->range.address ||
            host >= window->range.address + window->range.length) {
            IOLog("%s: DMA %s of %zu bytes at bus address 0x%llx is outside every prepared window\n", device, what,
                  length, static_cast<unsigned long long>(address));
            return false;
        }
        IODirection needed = toDevice ? kIODirectionOut : kIODirectionIn;
        // Directions are seen from memory: a device reading needs the out bit, one writing needs
        // the in bit, and a window opened for both passes either way.
        if (!(window->direction & needed)) {
            IOLog("%s: DMA %s at bus address 0x%llx goes against the direction the memory was prepared for\n",
                  device, what, static_cast<unsigned long long>(address));
            return false;
        }
        uint64_t chunk = std::min<uint64_t>(length - done, window->range.address + window->range.length - host);
        // With holes between pages a copy must stop at the page end and look up the next address;
        // a contiguous window can go on to the end of its range.
        if (window->stride != pageSize())
            chunk = std::min<uint64_t>(chunk, pageSize() - inPage);
        char* bytes = static_cast<char*>(buffer) + done;
        task_t task = window->range.task;
        bool moved = true;
        // Memory with a kernel address is copied directly; otherwise the copy goes through the
        // task, which can fail.
        if (void* direct = kernelAddress(window->range, host)) {
            if (toDevice) {
                std::memcpy(bytes, direct, chunk);
            } else {
                std::memcpy(direct, bytes, chunk);
                if (window->range.wired)
                    window->range.wired->noteWritten(host, chunk);
            }
        } else {
            moved = toDevice ? task->readMemory(host, bytes, chunk) : task->writeMemory(host, bytes, chunk);
        }
        if (!moved) {
            IOLog("%s: DMA %s at bus address 0x%llx failed: the memory's task is gone or it was unmapped\n", device,
                  what, static_cast<unsigned long long>(address));
            return false;
        }
        done += chunk;
    }
    return true;
}

}  // namespace Kernel
