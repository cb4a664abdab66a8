// The task-memory seam: the one way the kernel reaches the memory of a task (embedded: this process's own
// memory; remote: the client's stand-in serves it over its connection).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace Kernel {

class TaskMemory {
public:
    virtual ~TaskMemory() = default;

    // Copies between the task's memory and the kernel's; false when any byte of the range cannot be reached.
    virtual bool read(uint64_t address, void* destination, size_t length) = 0;
    virtual bool write(uint64_t address, const void* source, size_t length) = 0;
    // True when every page of the range is mapped in the task.
    virtual bool isMapped(uint64_t address, size_t length) = 0;
    // What wiring the range checks and binds to: a description of the task's mappings that hold the range, empty
    // when a page is not mapped or not open to the kernel's access (reading; writing too when `forWrite`). Once
    // the task unmapped or replaced part of the range, the description differs. The default knows only whether
    // the range is mapped.
    virtual std::string describeMappings(uint64_t address, size_t length, bool forWrite)
    {
        (void)forWrite;
        return isMapped(address, length) ? "mapped" : "";
    }

    // Maps `length` bytes of a shared memory file, from the page-aligned `offset`, into the task: the
    // address there, or 0.
    virtual uint64_t mapShared(int fd, uint64_t offset, size_t length, bool readOnly) = 0;
    virtual void unmapShared(uint64_t address, size_t length) = 0;

    // True when the task lives in the kernel's own address space, so kernel memory is visible to it at its
    // kernel address.
    virtual bool sharesKernelAddressSpace() const { return false; }
};

// describeMappings of this process's own memory (from its memory map), for any task memory that is served by the
// process that owns it.
std::string describeOwnMappings(uint64_t address, size_t length, bool forWrite);

// This process's own memory: what embedded tasks and the kernel task use. Copies never fault: a range that
// is not mapped makes the copy fail.
std::shared_ptr<TaskMemory> processMemory();

}  // namespace Kernel
