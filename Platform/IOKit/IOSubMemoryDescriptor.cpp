// Sub-ranges of descriptors: bounds, and prepares that hold the parent.
#include <IOKit/IOSubMemoryDescriptor.h>

// Presents part of another memory descriptor as a descriptor of its own. It holds a reference to
// the parent and passes prepare and complete on to it, counting the successful prepares under
// m_prepareLock so that dropParent can undo those still open. Addresses come from the parent with
// the offset added, while the length is its own.
OSDefineMetaClassAndStructors(IOSubMemoryDescriptor, IOMemoryDescriptor)

IOSubMemoryDescriptor* IOSubMemoryDescriptor::withSubRange(IOMemoryDescriptor* of, IOByteCount offset,
                                                           IOByteCount length, IOOptionBits options)
{
    IOSubMemoryDescriptor* descriptor = OSTypeAlloc(IOSubMemoryDescriptor);
    if (descriptor && !descriptor->initSubRange(of, offset, length, IODirection(options & kIOMemoryDirectionMask)))
        OSSafeReleaseNULL(descriptor);
    return descriptor;
}

bool IOSubMemoryDescriptor::initSubRange(IOMemoryDescriptor* parent, IOByteCount offset, IOByteCount length,
                                         IODirection direction)
{
    // Written as a subtraction so that offset + length cannot overflow; the offset test before it
    // keeps the difference from wrapping. With a parent of 4096 bytes and offset 4000, a length of
    // 96 passes and 97 fails.
    if (!parent || length == 0 || offset > parent->getLength() || length > parent->getLength() - offset)
        return false;
    // The base is set up on first use only; a descriptor that already has a parent is just pointed
    // at the new range.
    if (!m_parent && !initDescriptor(length, direction))
        return false;
    // Retained before the old parent is dropped, since both may be the same object.
    parent->retain();
    dropParent();
    m_parent = parent;
    m_offset = offset;
    m_length = length;
    m_direction = direction;
    return true;
}

void IOSubMemoryDescriptor::dropParent()
{
    if (!m_parent)
        return;
    std::lock_guard<std::mutex> guard(m_prepareLock);
    // Each open prepare is matched by one complete, so the parent is not left prepared on behalf
    // of a sub-range that is gone.
    for (; m_prepareCount > 0; --m_prepareCount)
        m_parent->complete();
    m_parent->release();
    m_parent = nullptr;
}

void IOSubMemoryDescriptor::free()
{
    dropParent();
    IOMemoryDescriptor::free();
}

IOReturn IOSubMemoryDescriptor::prepare(IODirection forDirection)
{
    std::lock_guard<std::mutex> guard(m_prepareLock);
    if (!m_parent)
        return kIOReturnNotReady;
    IOReturn result = m_parent->prepare(forDirection);
    if (result == kIOReturnSuccess)
        ++m_prepareCount;
    return result;
}

IOReturn IOSubMemoryDescriptor::complete(IODirection forDirection)
{
    std::lock_guard<std::mutex> guard(m_prepareLock);
    if (m_prepareCount == 0)
        return kIOReturnNotReady;
    --m_prepareCount;
    return m_parent->complete(forDirection);
}

IOMemoryDescriptor::Range IOSubMemoryDescriptor::resolve() const
{
    Range range = m_parent->resolve();
    range.address += m_offset;
    range.length = m_length;
    return range;
}

bool IOSubMemoryDescriptor::isWired() const
{
    std::lock_guard<std::mutex> guard(m_prepareLock);
    return m_prepareCount > 0 || m_parent->isWired();
}

bool IOSubMemoryDescriptor::isPhysicallyContiguous() const
{
    return m_parent->isPhysicallyContiguous();
}

uint64_t IOSubMemoryDescriptor::busAddressLimit() const
{
    return m_parent->busAddressLimit();
}

uint64_t IOSubMemoryDescriptor::fixedBusAddress() const
{
    uint64_t base = m_parent->fixedBusAddress();
    // Zero means that there is no fixed address and must stay zero rather than turn into the bare
    // offset.
    return base ? base + m_offset : 0;
}
