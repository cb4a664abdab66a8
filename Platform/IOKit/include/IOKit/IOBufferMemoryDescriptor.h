// Kernel buffers with their own memory: always wired, zero-filled, shareable with a client (mapped by
// IOConnectMapMemory), and physically contiguous on request, with a fixed bus address within a mask.
#pragma once

#include <IOKit/IOMemoryDescriptor.h>

class IOBufferMemoryDescriptor : public IOGeneralMemoryDescriptor {
    OSDeclareDefaultStructors(IOBufferMemoryDescriptor);

public:
    // Buffers live in the kernel task; any other task gets none.
    static IOBufferMemoryDescriptor* inTaskWithOptions(task_t inTask, IOOptionBits options, vm_size_t capacity,
                                                       vm_size_t alignment = 1);
    // The physical mask says which bus addresses the buffer may have: its lowest set bit gives the alignment,
    // its highest the limit (0 for no constraint).
    static IOBufferMemoryDescriptor* inTaskWithPhysicalMask(task_t inTask, IOOptionBits options,
                                                            mach_vm_size_t capacity, mach_vm_address_t physicalMask);
    static IOBufferMemoryDescriptor* withOptions(IOOptionBits options, vm_size_t capacity, vm_size_t alignment = 1);
    static IOBufferMemoryDescriptor* withCapacity(vm_size_t capacity, IODirection direction, bool contiguous = false);
    static IOBufferMemoryDescriptor* withBytes(const void* bytes, vm_size_t length, IODirection direction,
                                               bool contiguous = false);

    virtual bool initWithPhysicalMask(task_t inTask, IOOptionBits options, mach_vm_size_t capacity,
                                      mach_vm_address_t alignment, mach_vm_address_t physicalMask);

    void* getBytesNoCopy() const { return reinterpret_cast<void*>(m_address); }
    // Null when the range is not inside the buffer.
    void* getBytesNoCopy(vm_size_t start, vm_size_t length) const;
    vm_size_t getCapacity() const { return m_capacity; }
    // The length the buffer describes, at most its capacity.
    void setLength(vm_size_t length);

    bool isWired() const override { return true; }
    bool isPhysicallyContiguous() const override { return m_contiguous; }
    uint64_t busAddressLimit() const override { return m_busLimit; }
    uint64_t fixedBusAddress() const override { return m_busAddress; }

protected:
    void free() override;

private:
    vm_size_t m_capacity;
    bool m_contiguous;
    uint64_t m_busLimit;
    uint64_t m_busAddress;  // the bus window of a contiguous buffer, open for its whole life
};
