// Descriptors of kernel and task memory: wiring, copies, and mappings between the kernel and tasks.
#include <IOKit/IOMemoryDescriptor.h>

#include "SharedMemory.h"
#include "TaskState.h"

#include <IOKit/IOLib.h>
#include <Kernel/Task.h>

#include <cstring>
#include <vector>

OSDefineMetaClassAndAbstractStructors(IOMemoryDescriptor, OSObject)
OSDefineMetaClassAndStructors(IOGeneralMemoryDescriptor, IOMemoryDescriptor)

namespace {

size_t pageSize()
{
    return Kernel::SharedMemory::pageSize();
}

// Kernel memory shown in a client as a second view of its memory file.
class SharedView : public IOMemoryMap::Resource {
public:
    SharedView(task_t task, uint64_t address, size_t length) : m_task(task), m_address(address), m_length(length)
    {
        m_task->retain();
    }
    ~SharedView() override
    {
        m_task->memory().unmapShared(m_address, m_length);
        m_task->release();
    }

private:
    task_t m_task;
    uint64_t m_address;
    size_t m_length;
};

// A task's bytes copied into the kernel; a writable copy goes back when the map is unmapped.
class KernelCopy : public IOMemoryMap::Resource {
public:
    KernelCopy(task_t task, uint64_t address, size_t length, bool writable)
        : m_task(task), m_address(address), m_bytes(length), m_writable(writable)
    {
        m_task->retain();
    }
    ~KernelCopy() override { m_task->release(); }

    bool load() { return m_task->readMemory(m_address, m_bytes.data(), m_bytes.size()); }
    uint64_t kernelAddress() { return reinterpret_cast<uint64_t>(m_bytes.data()); }
    void flush() override
    {
        if (m_writable && !m_task->writeMemory(m_address, m_bytes.data(), m_bytes.size()))
            IOLog("IOMemoryMap::unmap - the task's memory is gone, %zu bytes not written back\n", m_bytes.size());
    }

private:
    task_t m_task;
    uint64_t m_address;
    std::vector<unsigned char> m_bytes;
    bool m_writable;
};

IOMemoryMap* mapExisting(IOMemoryDescriptor* descriptor, task_t task, uint64_t address, uint64_t length,
                         IOOptionBits options)
{
    return IOMemoryMap::withResource(descriptor, task, address, length, options, nullptr);
}

// The mapping that `task` already has of the kernel bytes of `range`.
IOMemoryMap* findMapping(IOMemoryDescriptor* descriptor, task_t task, const IOMemoryDescriptor::Range& range,
                         IOOptionBits options)
{
    if (task == range.task)
        return mapExisting(descriptor, task, range.address, range.length, options);
    uint64_t address = 0;
    {
        std::lock_guard<std::mutex> guard(task->state().lock);
        for (const TaskState::Mapping& mapping : task->state().mappings) {
            if (range.task == kernel_task && range.address >= mapping.kernelAddress &&
                range.address + range.length <= mapping.kernelAddress + mapping.length) {
                address = mapping.address + (range.address - mapping.kernelAddress);
                break;
            }
        }
    }
    return address ? mapExisting(descriptor, task, address, range.length, options) : nullptr;
}

IOMemoryMap* shareWithTask(IOMemoryDescriptor* descriptor, task_t task, const IOMemoryDescriptor::Range& range,
                           IOOptionBits options)
{
    if (!task->isAlive())
        return nullptr;
    int fd = -1;
    uint64_t pageOffset = 0;
    if (Kernel::SharedMemory::find(reinterpret_cast<const void*>(range.address), range.length, fd, pageOffset)) {
        uint64_t inPage = range.address & (pageSize() - 1);
        size_t span = (inPage + range.length + pageSize() - 1) & ~(pageSize() - 1);
        uint64_t base = task->memory().mapShared(fd, pageOffset, span, options & kIOMapReadOnly);
        if (!base)
            return nullptr;
        return IOMemoryMap::withResource(descriptor, task, base + inPage, range.length, options,
                                         std::make_unique<SharedView>(task, base, span), range.address);
    }
    // Memory from the kernel's heap is visible only to a task in the kernel's own address space.
    if (task->memory().sharesKernelAddressSpace())
        return IOMemoryMap::withResource(descriptor, task, range.address, range.length, options, nullptr,
                                         range.address);
    IOLog("IOMemoryDescriptor::createMappingInTask - kernel memory at %p cannot be shared with a task\n",
          reinterpret_cast<void*>(range.address));
    return nullptr;
}

IOMemoryMap* copyIntoKernel(IOMemoryDescriptor* descriptor, const IOMemoryDescriptor::Range& range,
                            IOOptionBits options)
{
    bool writable = !(options & kIOMapReadOnly);
    auto copy = std::make_unique<KernelCopy>(range.task, range.address, range.length, writable);
    if (!copy->load())
        return nullptr;
    uint64_t address = copy->kernelAddress();
    return IOMemoryMap::withResource(descriptor, kernel_task, address, range.length, options, std::move(copy));
}

}  // namespace

bool IOMemoryDescriptor::initDescriptor(IOByteCount length, IODirection direction)
{
    if (!OSObject::init())
        return false;
    m_length = length;
    m_direction = direction;
    return true;
}

IOMemoryDescriptor* IOMemoryDescriptor::withAddressRange(mach_vm_address_t address, mach_vm_size_t length,
                                                         IOOptionBits options, task_t task)
{
    IOGeneralMemoryDescriptor* descriptor = OSTypeAlloc(IOGeneralMemoryDescriptor);
    if (descriptor &&
        !descriptor->initWithAddressRange(address, length, IODirection(options & kIOMemoryDirectionMask), task))
        OSSafeReleaseNULL(descriptor);
    return descriptor;
}

IOMemoryDescriptor* IOMemoryDescriptor::withAddress(void* address, IOByteCount length, IODirection direction)
{
    return withAddressRange(reinterpret_cast<mach_vm_address_t>(address), length, direction, kernel_task);
}

IOByteCount IOMemoryDescriptor::readBytes(IOByteCount offset, void* bytes, IOByteCount length)
{
    if (!bytes || offset >= m_length)
        return 0;
    length = std::min(length, m_length - offset);
    Range range = resolve();
    if (!range.task)
        return 0;
    if (range.task == kernel_task) {
        std::memcpy(bytes, reinterpret_cast<const void*>(range.address + offset), length);
        return length;
    }
    return range.task->readMemory(range.address + offset, bytes, length) ? length : 0;
}

IOByteCount IOMemoryDescriptor::writeBytes(IOByteCount offset, const void* bytes, IOByteCount length)
{
    if (!bytes || offset >= m_length)
        return 0;
    length = std::min(length, m_length - offset);
    Range range = resolve();
    if (!range.task)
        return 0;
    if (range.task == kernel_task) {
        std::memcpy(reinterpret_cast<void*>(range.address + offset), bytes, length);
        return length;
    }
    return range.task->writeMemory(range.address + offset, bytes, length) ? length : 0;
}

IOMemoryMap* IOMemoryDescriptor::createMappingInTask(task_t intoTask, mach_vm_address_t atAddress,
                                                     IOOptionBits options, mach_vm_size_t offset,
                                                     mach_vm_size_t length)
{
    if (!intoTask || offset > m_length)
        return nullptr;
    if (length == 0)
        length = m_length - offset;
    if (length == 0 || length > m_length - offset)
        return nullptr;
    // Mappings go wherever there is room; a fixed address is not offered.
    if (!(options & kIOMapAnywhere) && atAddress != 0)
        return nullptr;
    Range range = resolve();
    if (!range.task)
        return nullptr;
    range.address += offset;
    range.length = length;
    if (options & kIOMapReference)
        return findMapping(this, intoTask, range, options);
    if (intoTask == range.task)
        return mapExisting(this, intoTask, range.address, length, options);
    if (range.task == kernel_task)
        return shareWithTask(this, intoTask, range, options);
    if (intoTask == kernel_task)
        return copyIntoKernel(this, range, options);
    return nullptr;
}

IOMemoryMap* IOMemoryDescriptor::map(IOOptionBits options)
{
    return createMappingInTask(kernel_task, 0, options | kIOMapAnywhere);
}

IOPhysicalAddress IOMemoryDescriptor::getPhysicalSegment(IOByteCount offset, IOByteCount* length, IOOptionBits)
{
    uint64_t base = fixedBusAddress();
    if (!base) {
        IOLog("IOMemoryDescriptor::getPhysicalSegment - memory without a fixed bus address; use an IODMACommand\n");
        return 0;
    }
    if (offset >= m_length)
        return 0;
    if (length)
        *length = m_length - offset;
    return base + offset;
}

bool IOGeneralMemoryDescriptor::initWithAddressRange(mach_vm_address_t address, mach_vm_size_t length,
                                                     IODirection direction, task_t task)
{
    if (!task || length == 0 || address + length < address || !initDescriptor(length, direction))
        return false;
    task->retain();
    m_task = task;
    m_address = address;
    return true;
}

void IOGeneralMemoryDescriptor::free()
{
    if (m_task)
        m_task->release();
    m_task = nullptr;
    IOMemoryDescriptor::free();
}

IOReturn IOGeneralMemoryDescriptor::prepare(IODirection)
{
    if (m_task != kernel_task && !m_task->isMapped(m_address, m_length))
        return kIOReturnVMError;
    std::lock_guard<std::mutex> guard(m_prepareLock);
    ++m_prepareCount;
    return kIOReturnSuccess;
}

IOReturn IOGeneralMemoryDescriptor::complete(IODirection)
{
    std::lock_guard<std::mutex> guard(m_prepareLock);
    if (m_prepareCount == 0)
        return kIOReturnNotReady;
    --m_prepareCount;
    return kIOReturnSuccess;
}

bool IOGeneralMemoryDescriptor::isWired() const
{
    std::lock_guard<std::mutex> guard(m_prepareLock);
    return m_prepareCount > 0;
}
