// Descriptors of kernel and task memory: wiring, copies, and mappings between the kernel and tasks.
#include <IOKit/IOMemoryDescriptor.h>

#include "SharedMemory.h"
#include "TaskState.h"
#include "WiredRange.h"

#include <IOKit/IOLib.h>
#include <Kernel/Task.h>

#include <cstring>
#include <vector>

// Gives the kernel access to memory described by a task, an address and a length, and makes
// mappings of it. Reads, writes and mappings first resolve the descriptor into a Range, which also
// carries the wired bytes if the memory is prepared. Copies then go straight to a kernel address
// where there is one, and otherwise through the task. Mappings take one of three ways: the
// existing address within the same task, a shared view of kernel memory in a client, or a kernel
// copy of a task's bytes. prepare and complete are counted and must be paired.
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
        // The view may outlive the caller's reference to the task, and the destructor still needs
        // the task to unmap it.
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

// Copies between the kernel and the bytes of `range` from `offset`: kernel memory, a prepared range's wired
// bytes (what the kernel writes there goes back to the task at once, if the task still holds that memory), or a
// task's memory through the seam. False when the memory cannot be reached.
bool copyFromRange(const IOMemoryDescriptor::Range& range, uint64_t offset, void* bytes, uint64_t length)
{
    // A null result means that the kernel has no direct address for these bytes, so the task has
    // to copy them.
    if (void* direct = Kernel::kernelAddress(range, range.address + offset)) {
        std::memcpy(bytes, direct, length);
        return true;
    }
    return range.task->readMemory(range.address + offset, bytes, length);
}

bool copyToRange(const IOMemoryDescriptor::Range& range, uint64_t offset, const void* bytes, uint64_t length)
{
    if (void* direct = Kernel::kernelAddress(range, range.address + offset)) {
        std::memcpy(direct, bytes, length);
        if (!range.wired)
            return true;
        // The written part is noted before the flush, so that the flush knows what to carry to the
        // task. If the flush fails, the caller learns that the bytes did not arrive.
        range.wired->noteWritten(range.address + offset, length);
        return range.wired->flush();
    }
    return range.task->writeMemory(range.address + offset, bytes, length);
}

// A task's bytes copied into the kernel; a writable copy goes back when the map is unmapped.
class KernelCopy : public IOMemoryMap::Resource {
public:
    KernelCopy(const IOMemoryDescriptor::Range& range, bool writable)
        : m_range(range), m_bytes(range.length), m_writable(writable)
    {
        m_range.task->retain();
    }
    ~KernelCopy() override { m_range.task->release(); }

    bool load() { return copyFromRange(m_range, 0, m_bytes.data(), m_bytes.size()); }
    uint64_t kernelAddress() { return reinterpret_cast<uint64_t>(m_bytes.data()); }
    void flush() override
    {
        // Runs when the map releases its resource, not in the destructor, so a copy dropped
        // without a flush leaves the task's memory as it was. The whole range is written back, not
        // just the changed bytes.
        if (m_writable && !copyToRange(m_range, 0, m_bytes.data(), m_bytes.size()))
            IOLog("IOMemoryMap::unmap - the task's memory is gone, %zu bytes not written back\n", m_bytes.size());
    }

private:
    // A copy of the range, including its hold on the wired bytes, so the write-back still works
    // after the descriptor's last complete.
    IOMemoryDescriptor::Range m_range;
    std::vector<unsigned char> m_bytes;
    bool m_writable;
};

// The memory is already visible at this address, so the map owns no resource and unmapping it
// undoes nothing.
IOMemoryMap* mapExisting(IOMemoryDescriptor* descriptor, task_t task, uint64_t address, uint64_t length,
                         IOOptionBits options)
{
    return IOMemoryMap::withResource(descriptor, task, address, length, options, nullptr);
}

// The mapping that `task` already has of the kernel bytes of `range`.
IOMemoryMap* findMapping(IOMemoryDescriptor* descriptor, task_t task, const IOMemoryDescriptor::Range& range,
                         IOOptionBits options)
{
    // Within its own task the memory needs no record; its own address is the mapping.
    if (task == range.task)
        return mapExisting(descriptor, task, range.address, range.length, options);
    uint64_t address = 0;
    {
        // The task's lock covers the search only. It is dropped before the new map is made.
        std::lock_guard<std::mutex> guard(task->state().lock);
        for (const TaskState::Mapping& mapping : task->state().mappings) {
            // The range must lie wholly inside a recorded mapping. For a mapping of 0x4000 bytes
            // from kernel address 0x10000 to task address 0x70000, a range at 0x11000 of 0x1000
            // bytes is found at 0x71000.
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
    // Saves the work for a dead task. withResource checks again under the task's lock, because the
    // task can die in between.
    if (!task->isAlive())
        return nullptr;
    int fd = -1;
    uint64_t pageOffset = 0;
    if (Kernel::SharedMemory::find(reinterpret_cast<const void*>(range.address), range.length, fd, pageOffset)) {
        // Whole pages are mapped, so the start is rounded down and the end up. With 4096-byte
        // pages, an address ending in 0x234 and a length of 0xF00 give inPage 0x234 and a span of
        // 0x2000, and the client gets base + 0x234.
        uint64_t inPage = range.address & (pageSize() - 1);
        size_t span = (inPage + range.length + pageSize() - 1) & ~(pageSize() - 1);
        uint64_t base = task->memory().mapShared(fd, pageOffset, span, options & kIOMapReadOnly);
        if (!base)
            return nullptr;
        // The view covers the full span, while the map reports just the requested bytes. Passing
        // the kernel address makes withResource record the mapping, so that findMapping can find
        // it later.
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
    auto copy = std::make_unique<KernelCopy>(range, writable);
    // If the task's bytes cannot be read, there is no mapping rather than one with empty contents.
    if (!copy->load())
        return nullptr;
    // Read before the copy is moved away in the call below. The bytes themselves stay in place,
    // since only the pointer to their owner moves.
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
    // The direction is taken from the low bits of the options, which is why withAddress can pass a
    // plain direction as options. A failed init releases the object and returns null.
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
    // A read past the end is cut short: with 100 bytes described, offset 90 and length 20 read 10.
    // The result is this full count or 0, never a part of it.
    length = std::min(length, m_length - offset);
    Range range = resolve();
    if (!range.task)
        return 0;
    return copyFromRange(range, offset, bytes, length) ? length : 0;
}

IOByteCount IOMemoryDescriptor::writeBytes(IOByteCount offset, const void* bytes, IOByteCount length)
{
    if (!bytes || offset >= m_length)
        return 0;
    length = std::min(length, m_length - offset);
    // The range stays in this local variable during the copy and keeps the wired bytes alive, even
    // if another thread completes the descriptor meanwhile.
    Range range = resolve();
    if (!range.task)
        return 0;
    return copyToRange(range, offset, bytes, length) ? length : 0;
}

IOMemoryMap* IOMemoryDescriptor::createMappingInTask(task_t intoTask, mach_vm_address_t atAddress,
                                                     IOOptionBits options, mach_vm_size_t offset,
                                                     mach_vm_size_t length)
{
    if (!intoTask || offset > m_length)
        return nullptr;
    // A length of zero asks for everything from the offset on. If the offset is at the very end,
    // nothing is left and the next test refuses it.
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
    // From here on the range describes just the requested part, and the helpers work without the
    // offset.
    range.address += offset;
    range.length = length;
    // A reference request looks up a mapping that exists and never makes a new one, so it must be
    // handled before the cases below.
    if (options & kIOMapReference)
        return findMapping(this, intoTask, range, options);
    if (intoTask == range.task)
        return mapExisting(this, intoTask, range.address, length, options);
    if (range.task == kernel_task)
        return shareWithTask(this, intoTask, range, options);
    if (intoTask == kernel_task)
        return copyIntoKernel(this, range, options);
    // One client's memory is not mapped into another client.
    return nullptr;
}

IOMemoryMap* IOMemoryDescriptor::map(IOOptionBits options)
{
    return createMappingInTask(kernel_task, 0, options | kIOMapAnywhere);
}

IOPhysicalAddress IOMemoryDescriptor::getPhysicalSegment(IOByteCount offset, IOByteCount* length, IOOptionBits)
{
    // Zero means that the memory has no fixed bus address. Otherwise the memory is one contiguous
    // piece, so the segment runs from the offset to the end.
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
    // The sum catches a range that wraps: address 0xFFFFFFFFFFFFF000 with length 0x2000 ends at
    // 0x1000, below its start. The task is retained only after these tests, so a refused init
    // takes no reference.
    if (!task || length == 0 || address + length < address || !initDescriptor(length, direction))
        return false;
    task->retain();
    m_task = task;
    m_address = address;
    return true;
}

void IOGeneralMemoryDescriptor::free()
{
    // The wired range was made from this task's memory, so it goes before the task reference does.
    m_wired.reset();
    if (m_task)
        m_task->release();
    m_task = nullptr;
    IOMemoryDescriptor::free();
}

// The first prepare wires a task's range; the kernel's own memory is always wired.
IOReturn IOGeneralMemoryDescriptor::prepare(IODirection)
{
    std::lock_guard<std::mutex> guard(m_prepareLock);
    // Wiring uses the direction given at init, not the argument. On failure the count stays at
    // zero, so the caller must not call complete and the next prepare tries again.
    if (m_prepareCount == 0 && m_task != kernel_task) {
        IOReturn result;
        m_wired = Kernel::WiredRange::wire(m_task, m_address, m_length, m_direction, &result);
        if (!m_wired)
            return result;
    } else if (m_wired && !m_wired->reachable()) {
        // A later prepare fails, without being counted, once the wired memory can no longer be
        // reached.
        return kIOReturnVMError;
    }
    ++m_prepareCount;
    return kIOReturnSuccess;
}

// Every complete shows the task what the kernel and devices wrote so far; the last one also unwires.
IOReturn IOGeneralMemoryDescriptor::complete(IODirection)
{
    std::shared_ptr<Kernel::WiredRange> wired;
    {
        std::lock_guard<std::mutex> guard(m_prepareLock);
        if (m_prepareCount == 0)
            return kIOReturnNotReady;
        // This second reference keeps the range alive past the reset below, so the last complete
        // can still flush it. The flush runs after the lock is dropped, and the range goes when
        // its last holder lets go.
        wired = m_wired;
        if (--m_prepareCount == 0)
            m_wired.reset();
    }
    // Kernel memory has no wired range and nothing to flush, so it succeeds at once.
    return !wired || wired->flush() ? kIOReturnSuccess : kIOReturnVMError;
}

IOMemoryDescriptor::Range IOGeneralMemoryDescriptor::resolve() const
{
    // The lock makes the copy of m_wired consistent with a prepare or complete on another thread.
    std::lock_guard<std::mutex> guard(m_prepareLock);
    return {m_task, m_address, m_length, m_wired};
}

bool IOGeneralMemoryDescriptor::isWired() const
{
    // Reports outstanding prepares, so kernel memory too counts as wired here only between prepare
    // and complete.
    std::lock_guard<std::mutex> guard(m_prepareLock);
    return m_prepareCount > 0;
}
