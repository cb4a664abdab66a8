// The synthetic bus address space that DMA commands hand to devices: windows onto memory of the kernel or of a
// task, above 4 GB unless a device can address less, page by page, valid only while they are open. The bus
// resolves a device's transfers through it.
#pragma once

#include <IOKit/IOMemoryDescriptor.h>
#include <Machine/PciDevice.h>

#include <map>
#include <memory>
#include <shared_mutex>
#include <string>

namespace Kernel {

class BusAddressSpace {
public:
    static BusAddressSpace& get();

    // The addresses a window may use: the default space starts at 32 GB; a device limited to 32 bits or less
    // gets addresses in the low space.
    static constexpr uint64_t kHighBase = 0x800000000ull;
    static constexpr uint64_t kLowBase = 0x40000000ull;
    static constexpr uint64_t kLowEnd = 0xC0000000ull;

    // Opens a window onto `range` (its task retained while open). A contiguous window gives the range
    // consecutive bus pages; any other gives each page its own, so that no two pages of it touch. The window's
    // addresses stay at or below `limit`. Returns the window's base, or 0 when the space is exhausted.
    uint64_t open(const IOMemoryDescriptor::Range& range, IODirection direction, bool contiguous, uint64_t limit);
    void close(uint64_t base);

    // The bus address of the byte at `offset` of the window opened at `base`, and how many bytes from there
    // are consecutive on the bus.
    uint64_t busAddress(uint64_t base, uint64_t offset, uint64_t* consecutive = nullptr) const;

    // A device's transfer: from memory (`toDevice`) or into it. A transfer that leaves the prepared windows,
    // goes against a window's direction, or reaches the memory of a dead task is logged and fails.
    bool transfer(const char* device, uint64_t busAddress, void* buffer, size_t length, bool toDevice);
    // The pieces of one move in order under one hold of the lock, up to the first that fails: its index, or
    // `count`.
    size_t transfer(const char* device, const Machine::PciBusPort::DmaPiece* pieces, size_t count, bool toDevice);

private:
    struct Window {
        IOMemoryDescriptor::Range range;
        IODirection direction;
        uint64_t stride;     // bus distance between consecutive pages of the range
        uint64_t firstPage;  // host address of the range's first page
        uint64_t pages;
        uint64_t span() const { return pages * stride; }
    };

    bool transferLocked(const char* device, uint64_t busAddress, void* buffer, size_t length, bool toDevice);
    uint64_t allocate(uint64_t span, uint64_t limit);
    void releaseLow(uint64_t base, uint64_t span);

    mutable std::shared_mutex m_lock;
    std::map<uint64_t, Window> m_windows;       // by base
    uint64_t m_nextHigh = kHighBase;            // high addresses are never reused, so a stale one always fails
    std::map<uint64_t, uint64_t> m_lowFree{{kLowBase, kLowEnd - kLowBase}};  // free runs of the low space
};

}  // namespace Kernel
