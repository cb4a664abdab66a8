// DMA commands: bus windows opened by prepare and closed by complete, and segments generated through them.
#include <IOKit/IODMACommand.h>

#include "BusAddressSpace.h"

#include <IOKit/IOLib.h>
#include <libkern/OSByteOrder.h>

// Turns a wired memory descriptor into lists of bus address segments that a device can use.
// setMemoryDescriptor attaches the memory, prepare opens a bus window over a range of it, generate
// walks that window and passes each piece to a segment function for encoding, and complete closes
// the window. Prepares nest through m_prepareCount, and the window is open exactly while that
// count is above zero. m_lock guards the descriptor, the count and the window across these calls.
OSDefineMetaClassAndStructors(IODMACommand, OSObject)

namespace {

// Keeps the casts in output32 from cutting off high bits: address 0xFFFFFFFF passes, while
// 0x100000000 is refused instead of becoming 0.
bool fits32(const IODMACommand::Segment64& segment)
{
    return segment.fIOVMAddr <= UINT32_MAX && segment.fLength <= UINT32_MAX;
}

template <class Swap>
bool output32(IODMACommand::Segment64 segment, void* segments, UInt32 index, Swap swap)
{
    if (!fits32(segment))
        return false;
    static_cast<IODMACommand::Segment32*>(segments)[index] = {swap(UInt32(segment.fIOVMAddr)),
                                                               swap(UInt32(segment.fLength))};
    return true;
}

template <class Swap>
bool output64(IODMACommand::Segment64 segment, void* segments, UInt32 index, Swap swap)
{
    static_cast<IODMACommand::Segment64*>(segments)[index] = {swap(segment.fIOVMAddr), swap(segment.fLength)};
    return true;
}

// The host and little-endian outputs both pass values through unchanged and the big-endian ones
// swap unconditionally, so this relies on a little-endian host. For example, swap32 turns
// 0x12345678 into 0x78563412.
auto same = [](auto value) { return value; };
auto swap32 = [](UInt32 value) { return OSSwapInt32(value); };
auto swap64 = [](UInt64 value) { return OSSwapInt64(value); };

}  // namespace

bool IODMACommand::OutputHost32(IODMACommand*, Segment64 segment, void* segments, UInt32 index)
{
    return output32(segment, segments, index, same);
}

bool IODMACommand::OutputLittle32(IODMACommand*, Segment64 segment, void* segments, UInt32 index)
{
    return output32(segment, segments, index, same);
}

bool IODMACommand::OutputBig32(IODMACommand*, Segment64 segment, void* segments, UInt32 index)
{
    return output32(segment, segments, index, swap32);
}

bool IODMACommand::OutputHost64(IODMACommand*, Segment64 segment, void* segments, UInt32 index)
{
    return output64(segment, segments, index, same);
}

bool IODMACommand::OutputLittle64(IODMACommand*, Segment64 segment, void* segments, UInt32 index)
{
    return output64(segment, segments, index, same);
}

bool IODMACommand::OutputBig64(IODMACommand*, Segment64 segment, void* segments, UInt32 index)
{
    return output64(segment, segments, index, swap64);
}

IODMACommand* IODMACommand::withSpecification(SegmentFunction outSegFunc, UInt8 numAddressBits,
                                              UInt64 maxSegmentSize, MappingOptions mappingOptions,
                                              UInt64 maxTransferSize, UInt32 alignment, IOMapper* mapper,
                                              void* refCon)
{
    IODMACommand* command = OSTypeAlloc(IODMACommand);
    if (command && !command->initWithSpecification(outSegFunc, numAddressBits, maxSegmentSize, mappingOptions,
                                                   maxTransferSize, alignment, mapper, refCon))
        OSSafeReleaseNULL(command);
    return command;
}

bool IODMACommand::initWithSpecification(SegmentFunction outSegFunc, UInt8 numAddressBits, UInt64 maxSegmentSize,
                                         MappingOptions mappingOptions, UInt64 maxTransferSize, UInt32 alignment,
                                         IOMapper*, void* refCon)
{
    // The alignment must be a power of two or zero: 8 & 7 is 0 and passes, 6 & 5 is 4 and fails.
    // Zero is stored as 1 below, so the modulo tests in prepare never divide by zero.
    if (!OSObject::init() || numAddressBits == 0 || numAddressBits > 64 || (alignment & (alignment - 1)) != 0)
        return false;
    m_segmentFunction = outSegFunc ? outSegFunc : OutputHost64;
    m_numAddressBits = numAddressBits;
    m_maxSegmentSize = maxSegmentSize;
    m_mappingOptions = mappingOptions;
    m_maxTransferSize = maxTransferSize;
    m_alignment = alignment ? alignment : 1;
    m_refCon = refCon;
    return true;
}

// Copies the specification only. The clone starts without a memory descriptor or an open window,
// and the mapper can be null because initWithSpecification ignores it.
IODMACommand* IODMACommand::cloneCommand(void* refCon)
{
    return withSpecification(m_segmentFunction, m_numAddressBits, m_maxSegmentSize, m_mappingOptions,
                             m_maxTransferSize, m_alignment, nullptr, refCon);
}

void IODMACommand::free()
{
    // Passing true closes a window that is still open, however many prepares are outstanding,
    // before the descriptor is released.
    clearMemoryDescriptor(true);
    OSObject::free();
}

IOReturn IODMACommand::setMemoryDescriptor(const IOMemoryDescriptor* mem, bool autoPrepare)
{
    if (!mem)
        return clearMemoryDescriptor(autoPrepare);
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (mem != m_memory) {
            // An open window covers the old descriptor's memory, so the descriptor can't be
            // exchanged until the last complete. Setting the same descriptor again is accepted.
            if (m_prepareCount > 0)
                return kIOReturnBusy;
            mem->retain();
            OSSafeRelease(m_memory);
            m_memory = const_cast<IOMemoryDescriptor*>(mem);
        }
    }
    // A command that is already prepared is not prepared a second time, so the count doesn't grow
    // here. The guard above has ended because prepare locks m_lock itself and a std::mutex is not
    // recursive.
    if (!autoPrepare || isPrepared())
        return kIOReturnSuccess;
    IOReturn result = prepare();
    if (result != kIOReturnSuccess)
        clearMemoryDescriptor(false);
    return result;
}

IOReturn IODMACommand::clearMemoryDescriptor(bool autoComplete)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_prepareCount > 0) {
        if (!autoComplete)
            return kIOReturnNotReady;
        // Drops all nested prepares at once, since they share a single window that must be closed
        // just once.
        m_prepareCount = 0;
        Kernel::BusAddressSpace::get().close(m_window);
        m_window = 0;
    }
    OSSafeReleaseNULL(m_memory);
    return kIOReturnSuccess;
}

IOReturn IODMACommand::prepare(UInt64 offset, UInt64 length, bool, bool)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_memory)
        return kIOReturnNotReady;
    UInt64 total = m_memory->getLength();
    // Zero means everything from the offset to the end: with 4096 bytes in total and offset 1024,
    // the length becomes 3072. An offset at or past the end leaves zero, which the next check
    // refuses.
    if (length == 0)
        length = offset < total ? total - offset : 0;
    // Compares with total - offset rather than adding offset and length, because the sum could
    // wrap around. The offset test comes first so that the subtraction can't go below zero.
    if (length == 0 || offset > total || length > total - offset)
        return kIOReturnBadArgument;
    // A nested prepare must ask for the same range as the first and only raises the count. Lengths
    // are compared after zero has been resolved, so prepare(0, 0) nests with a prepare of the full
    // length.
    if (m_prepareCount > 0) {
        if (offset != m_preparedOffset || length != m_preparedLength)
            return kIOReturnBusy;
        ++m_prepareCount;
        return kIOReturnSuccess;
    }
    if (!m_memory->isWired()) {
        IOLog("IODMACommand::prepare - the memory descriptor is not prepared\n");
        return kIOReturnNotReady;
    }
    IOMemoryDescriptor::Range range = m_memory->resolve();
    range.address += offset;
    range.length = length;
    if (range.address % m_alignment != 0 || length % m_alignment != 0)
        return kIOReturnNotAligned;
    // Shifting a 64-bit value by 64 is undefined, so that width is handled apart. A width of 32
    // gives the limit 0xFFFFFFFF, which the descriptor's own limit can lower further.
    uint64_t limit = m_numAddressBits >= 64 ? UINT64_MAX : (uint64_t(1) << m_numAddressBits) - 1;
    limit = std::min(limit, m_memory->busAddressLimit());
    m_window = Kernel::BusAddressSpace::get().open(range, m_memory->getDirection(), m_memory->isPhysicallyContiguous(),
                                                   limit);
    // The count and range are recorded only after the window has opened, so a failure leaves the
    // command unprepared.
    if (!m_window)
        return kIOReturnNoResources;
    m_preparedOffset = offset;
    m_preparedLength = length;
    m_prepareCount = 1;
    return kIOReturnSuccess;
}

IOReturn IODMACommand::complete(bool, bool)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_prepareCount == 0)
        return kIOReturnNotReady;
    if (--m_prepareCount == 0) {
        Kernel::BusAddressSpace::get().close(m_window);
        m_window = 0;
    }
    return kIOReturnSuccess;
}

IOReturn IODMACommand::synchronize(IOOptionBits)
{
    return isPrepared() ? kIOReturnSuccess : kIOReturnNotReady;
}

// On entry *numSegments is the room in the array, on return the number written. *offset moves past
// the bytes covered, so calling again continues the list. With 10000 bytes prepared, a 4096-byte
// segment limit and one contiguous run, the segments are 4096, 4096 and 1808 bytes long.
IOReturn IODMACommand::generate(SegmentFunction function, UInt64* offset, void* segments, UInt32* numSegments)
{
    if (!offset || !numSegments || (!segments && *numSegments > 0))
        return kIOReturnBadArgument;
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_prepareCount == 0)
        return kIOReturnNotReady;
    if (*offset >= m_preparedLength)
        return kIOReturnOverrun;
    Kernel::BusAddressSpace& space = Kernel::BusAddressSpace::get();
    UInt32 room = *numSegments;
    UInt32 count = 0;
    UInt64 position = *offset;
    UInt64 moved = 0;
    IOReturn result = kIOReturnSuccess;
    while (count < room && position < m_preparedLength && (!m_maxTransferSize || moved < m_maxTransferSize)) {
        uint64_t length = 0;
        uint64_t address = space.busAddress(m_window, position, &length);
        if (m_maxSegmentSize)
            length = std::min<uint64_t>(length, m_maxSegmentSize);
        // The loop condition keeps moved below the limit, so this difference is at least 1. The
        // transfer limit applies to each call, as moved restarts at zero.
        if (m_maxTransferSize)
            length = std::min<uint64_t>(length, m_maxTransferSize - moved);
        // A refused segment is not counted, yet the count and offset written back still describe
        // the segments accepted before it.
        if (!function(this, {address, length}, segments, count)) {
            result = kIOReturnMessageTooLarge;
            break;
        }
        ++count;
        position += length;
        moved += length;
    }
    *numSegments = count;
    *offset = position;
    return result;
}

IOReturn IODMACommand::genIOVMSegments(UInt64* offset, void* segments, UInt32* numSegments)
{
    return generate(m_segmentFunction, offset, segments, numSegments);
}

// The element type here doesn't select the encoding: the function from the specification does, so
// the two must agree. The same holds for gen32IOVMSegments.
IOReturn IODMACommand::gen64IOVMSegments(UInt64* offset, Segment64* segments, UInt32* numSegments)
{
    return generate(m_segmentFunction, offset, segments, numSegments);
}

IOReturn IODMACommand::gen32IOVMSegments(UInt64* offset, Segment32* segments, UInt32* numSegments)
{
    return generate(m_segmentFunction, offset, segments, numSegments);
}
