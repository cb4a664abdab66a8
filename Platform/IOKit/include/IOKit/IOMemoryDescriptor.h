// Memory that drivers describe: ranges of the kernel or of a client task, wired by prepare and released by
// complete, copied with readBytes and writeBytes, and mapped into the kernel or into a task.
#pragma once

#include <IOKit/IOTypes.h>
#include <kern/task.h>
#include <libkern/c++/OSObject.h>

#include <memory>
#include <mutex>

class IOMemoryMap;
namespace Kernel {
class WiredRange;
}

// The direction of a transfer, seen from the memory: In fills it (device to memory), Out reads it.
enum IODirection : IOOptionBits {
    kIODirectionNone = 0x0,
    kIODirectionIn = 0x1,
    kIODirectionOut = 0x2,
    kIODirectionOutIn = kIODirectionIn | kIODirectionOut,
    kIODirectionInOut = kIODirectionIn | kIODirectionOut,
};

// Options of descriptors (the direction sits in the low bits).
constexpr IOOptionBits kIOMemoryDirectionMask = 0x00000007;
constexpr IOOptionBits kIOMemoryPhysicallyContiguous = 0x00000010;
constexpr IOOptionBits kIOMemoryPageable = 0x00000020;
constexpr IOOptionBits kIOMemoryKernelUserShared = 0x00000200;

class IOMemoryDescriptor : public OSObject {
    OSDeclareAbstractStructors(IOMemoryDescriptor);

public:
    // A range of `task` (the kernel task for kernel memory). The options carry the direction.
    static IOMemoryDescriptor* withAddressRange(mach_vm_address_t address, mach_vm_size_t length,
                                                IOOptionBits options, task_t task);
    // A range of kernel memory.
    static IOMemoryDescriptor* withAddress(void* address, IOByteCount length, IODirection direction);

    IOByteCount getLength() const { return m_length; }
    IODirection getDirection() const { return m_direction; }

    // Wires the memory for I/O and counts; complete undoes one prepare. A task's range must be mapped and open to
    // the kernel for the direction (readable; writable too for incoming memory), else kIOReturnVMError; from
    // then on it stays bound to the memory it had: the kernel and devices reach those bytes, and what they
    // wrote goes back to the task at the last complete only if the task still holds that memory there
    // (otherwise complete fails with kIOReturnVMError and the task's memory is left alone).
    virtual IOReturn prepare(IODirection forDirection = kIODirectionNone) = 0;
    virtual IOReturn complete(IODirection forDirection = kIODirectionNone) = 0;

    // Copies between the described bytes and the kernel; the count copied, 0 when the range is outside the
    // descriptor or the memory cannot be reached (its task died).
    IOByteCount readBytes(IOByteCount offset, void* bytes, IOByteCount length);
    IOByteCount writeBytes(IOByteCount offset, const void* bytes, IOByteCount length);

    // Maps the bytes [offset, offset + length) (length 0: to the end) into `intoTask`. Kernel memory goes into
    // a client as shared pages; a task's memory comes into the kernel as a copy that, unless the map is
    // read-only, goes back when it is unmapped. With kIOMapReference: the mapping that `intoTask` already has
    // of these bytes (not a new one), or null.
    virtual IOMemoryMap* createMappingInTask(task_t intoTask, mach_vm_address_t atAddress, IOOptionBits options,
                                             mach_vm_size_t offset = 0, mach_vm_size_t length = 0);
    // Into the kernel, anywhere.
    IOMemoryMap* map(IOOptionBits options = 0);

    // The bus address of the byte at `offset` of memory that has a fixed one (physically contiguous buffers),
    // with the consecutive length; 0 (logged) for other memory, which reaches a device only through a
    // prepared IODMACommand.
    IOPhysicalAddress getPhysicalSegment(IOByteCount offset, IOByteCount* length, IOOptionBits options = 0);
    IOPhysicalAddress getPhysicalAddress() { return getPhysicalSegment(0, nullptr); }

    // What the descriptor describes, resolved to one range of one task (a sub-range through its parent); the
    // task is null for device memory, which only its device maps.
    struct Range {
        task_t task;
        mach_vm_address_t address;
        mach_vm_size_t length;
        // The kernel's bytes of a task's range while it is prepared; null for kernel memory and unprepared ranges.
        std::shared_ptr<Kernel::WiredRange> wired = nullptr;
    };
    virtual Range resolve() const = 0;
    // True while prepared (buffers of the kernel always are).
    virtual bool isWired() const = 0;
    virtual bool isPhysicallyContiguous() const { return false; }
    // The highest bus address the memory may have (from a physical mask), and its fixed bus address (0: none).
    virtual uint64_t busAddressLimit() const { return UINT64_MAX; }
    virtual uint64_t fixedBusAddress() const { return 0; }

protected:
    bool initDescriptor(IOByteCount length, IODirection direction);

    IOByteCount m_length;
    IODirection m_direction;
};

// A range of one task; what withAddressRange and withAddress make.
class IOGeneralMemoryDescriptor : public IOMemoryDescriptor {
    OSDeclareDefaultStructors(IOGeneralMemoryDescriptor);

public:
    virtual bool initWithAddressRange(mach_vm_address_t address, mach_vm_size_t length, IODirection direction,
                                      task_t task);

    IOReturn prepare(IODirection forDirection = kIODirectionNone) override;
    IOReturn complete(IODirection forDirection = kIODirectionNone) override;
    Range resolve() const override;
    bool isWired() const override;

protected:
    void free() override;

    task_t m_task;  // retained
    mach_vm_address_t m_address;
    mutable std::mutex m_prepareLock;
    int m_prepareCount;
    std::shared_ptr<Kernel::WiredRange> m_wired;  // while a task's range is prepared
};

// A mapping of a descriptor's bytes into a task (or of a device's registers into the kernel); unmapped when
// the last reference goes.
class IOMemoryMap : public OSObject {
    OSDeclareDefaultStructors(IOMemoryMap);

public:
    IOVirtualAddress getVirtualAddress() const { return IOVirtualAddress(m_address); }
    mach_vm_address_t getAddress() const { return m_address; }
    mach_vm_size_t getSize() const { return m_length; }
    IOByteCount getLength() const { return m_length; }
    task_t getAddressTask() const { return m_task; }
    IOOptionBits getMapOptions() const { return m_options; }
    IOMemoryDescriptor* getMemoryDescriptor() const { return m_descriptor; }
    // Ends the mapping now (a copy into the kernel goes back to its task first); the address is invalid after.
    virtual IOReturn unmap();

    // What a mapping holds on to; its destructor undoes it. None for a mapping that only refers to memory
    // that is already there.
    class Resource {
    public:
        virtual ~Resource() = default;
        // Called before the resource goes when the map is unmapped on purpose (not when its task died).
        virtual void flush() {}
    };
    // A new map of `descriptor` (retained; may be null) at `address` of `task`. A mapping of kernel memory into
    // a client task is `shared`: the task records it, so that kIOMapReference finds it and the task's death
    // unmaps it.
    static IOMemoryMap* withResource(IOMemoryDescriptor* descriptor, task_t task, mach_vm_address_t address,
                                     mach_vm_size_t length, IOOptionBits options, std::unique_ptr<Resource> resource,
                                     uint64_t sharedKernelAddress = 0);

protected:
    void free() override;

private:
    friend struct IOMemoryMapAccess;
    // Drops the resource (flushing it first when asked) and the task's record of it.
    void releaseResource(bool flush);

    IOMemoryDescriptor* m_descriptor;
    task_t m_task;  // retained
    mach_vm_address_t m_address;
    mach_vm_size_t m_length;
    IOOptionBits m_options;
    std::mutex m_lock;
    std::unique_ptr<Resource> m_resource;
    bool m_recorded;  // in its task's mapping records
};
