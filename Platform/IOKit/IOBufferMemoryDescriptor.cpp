// Kernel buffers: shared memory of their own, and a fixed bus window while physically contiguous.
#include <IOKit/IOBufferMemoryDescriptor.h>

#include "BusAddressSpace.h"
#include "SharedMemory.h"

#include <IOKit/IOLib.h>

#include <bit>
#include <cstring>

// Provides kernel memory that is allocated with the descriptor and freed with it. The factories
// all end in initWithPhysicalMask, which allocates the memory, describes it through the base class
// and, for contiguous buffers, opens one bus window that lasts as long as the buffer. The capacity
// is fixed then; the length can be changed later within it.
OSDefineMetaClassAndStructors(IOBufferMemoryDescriptor, IOGeneralMemoryDescriptor)

namespace {

// The highest address a physical mask allows (every bit up to its highest set one).
uint64_t limitOfMask(mach_vm_address_t mask)
{
    // No mask means no limit on the bus address.
    if (mask == 0)
        return UINT64_MAX;
    int top = 63 - std::countl_zero(uint64_t(mask));
    // Mask 0xFFFFF000 has bit 31 as its highest, giving the limit 0xFFFFFFFF. Bit 63 is handled
    // apart because shifting a 64-bit value by 64 is undefined.
    return top == 63 ? UINT64_MAX : (uint64_t(1) << (top + 1)) - 1;
}

}  // namespace

IOBufferMemoryDescriptor* IOBufferMemoryDescriptor::inTaskWithPhysicalMask(task_t inTask, IOOptionBits options,
                                                                           mach_vm_size_t capacity,
                                                                           mach_vm_address_t physicalMask)
{
    // Isolates the mask's lowest set bit, which is the alignment it asks for: 0xFFFFF000 gives
    // 0x1000. A zero mask asks for none.
    mach_vm_address_t alignment = physicalMask ? (physicalMask & ~(physicalMask - 1)) : 1;
    IOBufferMemoryDescriptor* buffer = OSTypeAlloc(IOBufferMemoryDescriptor);
    if (buffer && !buffer->initWithPhysicalMask(inTask, options, capacity, alignment, physicalMask))
        OSSafeReleaseNULL(buffer);
    return buffer;
}

IOBufferMemoryDescriptor* IOBufferMemoryDescriptor::inTaskWithOptions(task_t inTask, IOOptionBits options,
                                                                      vm_size_t capacity, vm_size_t alignment)
{
    IOBufferMemoryDescriptor* buffer = OSTypeAlloc(IOBufferMemoryDescriptor);
    if (buffer && !buffer->initWithPhysicalMask(inTask, options, capacity, alignment, 0))
        OSSafeReleaseNULL(buffer);
    return buffer;
}

IOBufferMemoryDescriptor* IOBufferMemoryDescriptor::withOptions(IOOptionBits options, vm_size_t capacity,
                                                                vm_size_t alignment)
{
    return inTaskWithOptions(kernel_task, options, capacity, alignment);
}

IOBufferMemoryDescriptor* IOBufferMemoryDescriptor::withCapacity(vm_size_t capacity, IODirection direction,
                                                                 bool contiguous)
{
    IOOptionBits options = direction | (contiguous ? IOOptionBits(kIOMemoryPhysicallyContiguous) : 0u);
    return inTaskWithOptions(kernel_task, options, capacity);
}

IOBufferMemoryDescriptor* IOBufferMemoryDescriptor::withBytes(const void* bytes, vm_size_t length,
                                                              IODirection direction, bool contiguous)
{
    IOBufferMemoryDescriptor* buffer = withCapacity(length, direction, contiguous);
    // Without source bytes the buffer is still returned, with nothing copied into it.
    if (buffer && bytes)
        std::memcpy(buffer->getBytesNoCopy(), bytes, length);
    return buffer;
}

bool IOBufferMemoryDescriptor::initWithPhysicalMask(task_t inTask, IOOptionBits options, mach_vm_size_t capacity,
                                                    mach_vm_address_t alignment, mach_vm_address_t physicalMask)
{
    // Buffers exist for the kernel task alone, must not be empty, and need a power of two as
    // alignment; that test lets 0 through.
    if (inTask != kernel_task || capacity == 0 || (alignment & (alignment - 1)) != 0)
        return false;
    void* memory = Kernel::SharedMemory::allocate(capacity, alignment);
    if (!memory)
        return false;
    if (!initWithAddressRange(reinterpret_cast<mach_vm_address_t>(memory), capacity,
                              IODirection(options & kIOMemoryDirectionMask), kernel_task)) {
        Kernel::SharedMemory::free(memory);
        return false;
    }
    m_capacity = capacity;
    m_busLimit = limitOfMask(physicalMask);
    m_contiguous = options & kIOMemoryPhysicallyContiguous;
    if (m_contiguous) {
        if (alignment > Kernel::SharedMemory::pageSize())
            IOLog("IOBufferMemoryDescriptor - bus alignment above a page is not offered; page alignment used\n");
        // Opened for both directions whatever the options say, so this window doesn't enforce the
        // buffer's own direction.
        m_busAddress = Kernel::BusAddressSpace::get().open(resolve(), kIODirectionInOut, true, m_busLimit);
        // The memory isn't freed here, because the descriptor already owns it and free gives it
        // back when the factory releases the object.
        if (!m_busAddress)
            return false;
    }
    return true;
}

void IOBufferMemoryDescriptor::free()
{
    // The window closes before the memory goes. Closing waits for transfers under way, so no
    // device copy can touch memory that has been freed.
    if (m_busAddress)
        Kernel::BusAddressSpace::get().close(m_busAddress);
    // Read before the base class's free, after which the object's fields may no longer be used.
    void* memory = reinterpret_cast<void*>(m_address);
    IOGeneralMemoryDescriptor::free();
    Kernel::SharedMemory::free(memory);
}

void* IOBufferMemoryDescriptor::getBytesNoCopy(vm_size_t start, vm_size_t length) const
{
    // Compares against what is left instead of adding, since start + length could overflow. With a
    // capacity of 0x1000, start 0xF00 and length 0x200 fail because 0x100 bytes remain.
    if (start > m_capacity || length > m_capacity - start)
        return nullptr;
    return reinterpret_cast<void*>(m_address + start);
}

void IOBufferMemoryDescriptor::setLength(vm_size_t length)
{
    // A length above the capacity is cut down silently. The memory itself isn't resized, and
    // getBytesNoCopy still reaches the whole capacity.
    m_length = std::min<vm_size_t>(length, m_capacity);
}
