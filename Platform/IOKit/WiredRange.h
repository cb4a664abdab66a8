// A task's range wired for I/O: the kernel's own pages with the bytes the range held at prepare, which devices and
// the kernel reach directly, and which go back to the task at complete only if it still holds the same memory.
// Memory that only goes out to devices, of a task in the kernel's own address space, is not taken: devices and
// the kernel read it where it lies, through the task-memory seam, at each transfer, as a device reads wired pages
// (the program leaves it be until its transfer is done, as it must with any wiring).
#pragma once

#include <IOKit/IOMemoryDescriptor.h>
#include <kern/task.h>

#include <memory>
#include <mutex>
#include <string>

namespace Kernel {

class WiredRange {
public:
    // Wires `length` bytes at `address` of `task` for `direction`: every page must be mapped and open to the
    // kernel (readable; writable too for incoming memory), and its bytes are taken now unless they are read where
    // they lie. Null (with the reason in *result) when the range cannot be wired.
    static std::shared_ptr<WiredRange> wire(task_t task, uint64_t address, uint64_t length, IODirection direction,
                                            IOReturn* result);
    ~WiredRange();
    WiredRange(const WiredRange&) = delete;
    WiredRange& operator=(const WiredRange&) = delete;

    // The kernel's bytes of the task's byte at `address` (inside the range); null when they are read where they lie.
    unsigned char* at(uint64_t address) const
    {
        return m_pages.bytes ? m_pages.bytes.get() + (address - m_address) : nullptr;
    }
    // False once the task died: its memory is out of reach, wired or not.
    bool reachable() const;
    // The kernel or a device changed `length` bytes at `address`.
    void noteWritten(uint64_t address, uint64_t length);

    // Bytes changed since the last flush go back to the task, as wired pages would have shown them, unless the
    // task unmapped or replaced the range meanwhile: then nothing is written, now or later, and the result is
    // false.
    bool flush();

    // The kernel's pages that hold a wired range's bytes.
    struct Pages {
        std::unique_ptr<unsigned char[]> bytes;
        uint64_t capacity;
    };

private:
    WiredRange(task_t task, uint64_t address, uint64_t length, Pages pages);

    task_t m_task;  // retained
    uint64_t m_address;
    uint64_t m_length;
    std::string m_mappings;  // the task's mappings of the range when it was wired
    Pages m_pages;
    std::mutex m_lock;
    uint64_t m_dirtyStart = 0, m_dirtyEnd = 0;  // task addresses written since the last flush (guarded by m_lock)
    bool m_unbound = false;                     // the task no longer holds the memory (guarded by m_lock)
};

// Where the kernel reaches the byte at `address` of `range` directly: kernel memory, or a prepared task range's
// wired bytes while its task lives. Null otherwise (the task-memory seam decides, which reads a range that was
// not taken where it lies).
inline void* kernelAddress(const IOMemoryDescriptor::Range& range, uint64_t address)
{
    if (range.wired)
        return range.wired->reachable() ? range.wired->at(address) : nullptr;
    return range.task == kernel_task ? reinterpret_cast<void*>(address) : nullptr;
}

}  // namespace Kernel
