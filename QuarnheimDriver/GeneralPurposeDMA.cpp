// The board's general-purpose DMA engine: each request becomes a scatter-gather list in host memory that the FPGA
// walks between host memory and board memory.
#include "GeneralPurposeDMA.h"

#include <IOKit/IOLib.h>
#include <libkern/OSByteOrder.h>

#include "Dravo.h"

using namespace com_velnor_kdt_ChipLibrary;
using com_velnor_kdt_DriverHelpers::GeneralPurposeDMAInterface;

namespace com_velnor_kdt_Quarnheim {

namespace {

constexpr DravoRegisterEnum kCommandRegister = kDravoRegister93;
constexpr DravoRegisterEnum kStatusRegister = kDravoRegister95;
constexpr DravoRegisterEnum kBoardAddressRegister = kDravoRegister96;
constexpr DravoRegisterEnum kLineGeometryRegister = kDravoRegister97;
constexpr DravoRegisterEnum kListAddressLowRegister = kDravoRegister98;
constexpr DravoRegisterEnum kListAddressHighRegister = kDravoRegister99;
constexpr DravoRegisterEnum kListLengthRegister = kDravoRegister100;

constexpr UInt32 kStatusReadyBits = 0xF;
constexpr UInt32 kBoardAddressAlignment = 32;
constexpr UInt32 kBoardAddressMask = 0x1FFFFFFF;
// A full list of 2730 entries is 2730 * 3 = 8190 words, just inside this 13-bit field; one more
// entry would make 8193 and lose its top bit. A larger kMaximumSegments does not fit.
constexpr UInt32 kListLengthMask = 0x1FFF;
// Two fields share the register: the host line skip in bits 16-28 and the line length in words in
// bits 0-10.
constexpr UInt32 kLineGeometryMask = 0x1FFF07FF;
constexpr UInt32 kWordsPerSegmentEntry = 3;
constexpr UInt32 kCommandStart = 0x80000000;
constexpr UInt32 kCommandLineMode = 0x40000000;
constexpr UInt32 kCommandHostToBoard = 0x20000000;
constexpr uint32_t kBoardToHost = 1;
constexpr uint32_t kLineMode = 1;

}  // namespace

// 0xAAA0000 is 2730 * 65536, what a full list holds when each entry carries 65536 bytes. Memory in
// smaller pieces fills the list sooner, so a transfer under this limit can still be refused by
// buildScatterGatherList.
const GeneralPurposeDMAInterface::DMACommandSpecification g_DMACommandSpecification = {
    GeneralPurposeDMA::segmentFunction,
    64,
    65536,
    IODMACommand::kMapped,
    0xAAA0000,
    1,
};

GeneralPurposeDMA::GeneralPurposeDMA()
    : m_dravo(nullptr), m_scatterGatherList(nullptr), m_listPhysicalAddress(0), m_listVirtualAddress(nullptr),
      m_segmentCount(0)
{
}

GeneralPurposeDMA::~GeneralPurposeDMA()
{
    releaseScatterGatherList();
}

void GeneralPurposeDMA::releaseScatterGatherList()
{
    // The addresses are cached from the descriptor and mean nothing once it is released. The null
    // virtual address is also what makes sendRequestToGpdma refuse requests.
    OSSafeReleaseNULL(m_scatterGatherList);
    m_listPhysicalAddress = 0;
    m_listVirtualAddress = nullptr;
    m_segmentCount = 0;
}

bool GeneralPurposeDMA::init(Dravo* dravo)
{
    GeneralPurposeDMAInterface::init(kRequestPoolSize);
    m_dravo = dravo;
    // Drops the list of an earlier init, so a repeated call does not leak it.
    releaseScatterGatherList();
    // The FPGA gets one start address for the whole list, so its 32760 bytes must be physically
    // contiguous.
    m_scatterGatherList = IOBufferMemoryDescriptor::inTaskWithOptions(kernel_task, kIOMemoryPhysicallyContiguous,
                                                                      kScatterGatherListSize, sizeof(UInt32));
    if (!m_scatterGatherList) {
        IOLog("GeneralPurposeDMA::init - Could not allocate scatter-gather command array.\n");
        return false;
    }
    m_listVirtualAddress = m_scatterGatherList->getBytesNoCopy();
    m_listPhysicalAddress = m_scatterGatherList->getPhysicalAddress();
    return true;
}

GeneralPurposeDMAInterface::DMACommandSpecification GeneralPurposeDMA::getDMACommandSpecification() const
{
    return g_DMACommandSpecification;
}

// gen64IOVMSegments calls this for each segment it produces, with the start of the output array
// and the segment's index. Entries are 12 bytes apart, so index 2 writes at offsets 24, 28 and 32.
// An address of 0x123456000 is stored as 0x23456000 followed by 1.
bool GeneralPurposeDMA::segmentFunction(IODMACommand*, IODMACommand::Segment64 segment, void* segments,
                                        UInt32 segmentIndex)
{
    const uintptr_t entry = uintptr_t(segmentIndex) * kSegmentEntrySize;
    OSWriteLittleInt32(segments, entry, UInt32(segment.fIOVMAddr));
    OSWriteLittleInt32(segments, entry + 4, UInt32(segment.fIOVMAddr >> 32));
    OSWriteLittleInt32(segments, entry + 8, UInt32(segment.fLength));
    return true;
}

// A transfer the list cannot describe whole is refused rather than cut, so its client never takes a partial copy
// for a finished one.
bool GeneralPurposeDMA::buildScatterGatherList(IODMACommand* command)
{
    UInt64 offset = 0;
    // Goes in as the room in the list and comes back as the number of entries written, which
    // sendRequestToGpdma then turns into the list length.
    m_segmentCount = kMaximumSegments;
    // The cast only satisfies the signature: segmentFunction does the writing, in 12-byte entries
    // and not as Segment64 structures.
    const IOReturn result = command->gen64IOVMSegments(
        &offset, static_cast<IODMACommand::Segment64*>(m_listVirtualAddress), &m_segmentCount);
    if (result != kIOReturnSuccess) {
        IOLog("GeneralPurposeDMA::queueRequest - IODMACommand::gen64IOVMSegments failed (%x)\n", result);
        return false;
    }
    // Entries left over mean that the command ran out of data before the list ran out of room, so
    // the transfer is described whole.
    if (m_segmentCount < kMaximumSegments) {
        return true;
    }
    // A full list may still be the whole transfer: ask for one segment past it.
    uint8_t probe[kSegmentEntrySize];
    // The first call moved offset past what the list covers, so this one goes on from there. Its
    // entry lands in probe at index 0 and leaves the list untouched. An error or a count of zero
    // means that nothing remained, and the full list is accepted.
    UInt32 more = 1;
    if (command->gen64IOVMSegments(&offset, reinterpret_cast<IODMACommand::Segment64*>(probe), &more) ==
            kIOReturnSuccess &&
        more > 0) {
        IOLog("GeneralPurposeDMA::sendRequestToGpdma - transfer needs more than %u scatter-gather segments.\n",
              kMaximumSegments);
        return false;
    }
    return true;
}

// All checks, and the building of the list, come before the first register write, so a refused
// request starts nothing on the board. The list is overwritten for each request, which is why only
// one may be in flight.
bool GeneralPurposeDMA::sendRequestToGpdma(const GeneralPurposeDMARequest* request)
{
    UInt32 status = 0;
    if (!m_dravo->read(kStatusRegister, &status) || (status & kStatusReadyBits) == 0) {
        IOLog("GeneralPurposeDMA::sendRequestToGpdma - FIFO is full.\n");
        return false;
    }
    if (request->localMemoryBufferAddress % kBoardAddressAlignment != 0) {
        IOLog("GeneralPurposeDMA::queueRequest - localMemoryBufferAddress does not meet alignment requirements.\n");
        return false;
    }
    if (!m_listVirtualAddress) {
        IOLog("GeneralPurposeDMA::sendRequestToGpdma - no scatter-gather command array.\n");
        return false;
    }
    if (!buildScatterGatherList(request->hostMemoryDMACommandPointer)) {
        return false;
    }

    m_dravo->write(kListAddressLowRegister, UInt32(m_listPhysicalAddress));
    m_dravo->write(kListAddressHighRegister, UInt32(m_listPhysicalAddress >> 32));
    // The length is counted in 32-bit words, not entries: 5 segments give 15.
    m_dravo->write(kListLengthRegister, (m_segmentCount * kWordsPerSegmentEntry) & kListLengthMask);
    m_dravo->write(kBoardAddressRegister, request->localMemoryBufferAddress & kBoardAddressMask);
    // A skip of 16 and a line length of 480 give 0x1001E0.
    m_dravo->write(kLineGeometryRegister,
                   ((UInt32(request->hostLineSkip) << 16) + request->lineLengthInWords) & kLineGeometryMask);

    // Any direction other than kBoardToHost is sent as host to board. A board-to-host transfer
    // without line mode is 0x80000000; host to board with line mode is 0xE0000000. Line mode with
    // a skip of zero goes out as a plain transfer.
    UInt32 command = kCommandStart;
    if (request->direction != kBoardToHost) {
        command += kCommandHostToBoard;
    }
    if (request->transferMode == kLineMode && request->hostLineSkip != 0) {
        command += kCommandLineMode;
    }
    // The start bit goes last, once the list address, length, board address and geometry of this
    // request are in place.
    m_dravo->write(kCommandRegister, command);
    return true;
}

void GeneralPurposeDMA::handleSecondaryInterrupt()
{
    // The argument says whether the transfer failed: false here, true after a power-up.
    currentRequestProcessed(false);
}

void GeneralPurposeDMA::setPowerStateOn()
{
    currentRequestProcessed(true);
}

}  // namespace com_velnor_kdt_Quarnheim
