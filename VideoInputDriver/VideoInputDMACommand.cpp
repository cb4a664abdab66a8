// One host buffer of the capture ring: views of the ring, DMA commands and the buffer's state.
#include "VideoInputDMACommand.h"

#include <string.h>

#include <IOKit/IOLib.h>

#include "VideoInputDriver.h"

// Gives one capture buffer two overlapping views of the ring and a DMA command for each, and
// tracks when the buffer may be reused or freed. resizeSubMemDescriptor aims both views,
// UseMemDescriptor picks the one getDMACommand hands out, and replies come back through the
// redirectors, which count them down and pass the frame's result to the driver. Both commands must
// exist before a resize. Once disowned with requests outstanding, the buffer lives until the last
// reply.
#define DMA_COMMAND_LOG "com_velnor_kdt_VideoInputDMACommand::"

namespace com_velnor_kdt_InputCommand {

void GPDMACallbackRedirector::setTarget(com_velnor_kdt_VideoInputDriver* driver,
                                        com_velnor_kdt_VideoInputDMACommand* buffer, bool lastPart)
{
    m_driver = driver;
    m_buffer = buffer;
    m_lastPart = lastPart;
}

void GPDMACallbackRedirector::reply(bool failed,
                                    com_velnor_kdt_DriverHelpers::GeneralPurposeDMAInterface::GeneralPurposeDMARequest*)
{
    com_velnor_kdt_VideoInputDMACommand* buffer = m_buffer;
    // A failure sticks until the frame's last reply: if the first field fails and the second
    // succeeds, the driver is still told that the copy failed.
    buffer->copyFailed = buffer->copyFailed || failed;
    buffer->outstandingRequests--;
    if (!m_driver) {
        if (buffer->outstandingRequests == 0) {
            // This redirector is a member of the buffer, so nothing of it may be touched after the
            // delete.
            delete buffer;
        }
        return;
    }
    if (m_lastPart) {
        m_driver->generalPurposeDMARequestCompleted(buffer->copyFailed, buffer);
    }
}

}  // namespace com_velnor_kdt_InputCommand

com_velnor_kdt_VideoInputDMACommand::com_velnor_kdt_VideoInputDMACommand(
    IODMACommand::SegmentFunction segmentFunction, UInt8 numAddressBits, UInt64 maxSegmentSize,
    IODMACommand::MappingOptions mappingOptions, UInt64 maxTransferSize, UInt32 alignment, IOMapper* mapper,
    void* refCon)
    : frameLength(0), ringOffset(0), state(kHostBufferStateFree), boardSourceAddress(0xFFFFFFFF),
      referenceCount(0), next(nullptr), transferDone(1), repeatCount(0), index(0), sequenceNumber(0),
      timeStamp(0), sourceSurface(0), outstandingRequests(0), copyFailed(false), resizePending(false), m_subDescriptors{nullptr, nullptr}, m_dmaCommands{nullptr, nullptr}, m_selected(0)
{
    memset(&timecode, 0, sizeof(timecode));
    for (IODMACommand*& command : m_dmaCommands) {
        command = IODMACommand::withSpecification(segmentFunction, numAddressBits, maxSegmentSize, mappingOptions,
                                                  maxTransferSize, alignment, mapper, refCon);
        // A failed allocation leaves a null pointer here; isValid() is how the creator finds out.
        if (!command) {
            IOLog(DMA_COMMAND_LOG "com_velnor_kdt_VideoInputDMACommand: unable to allocate IODMACommand!\n");
        }
    }
}

com_velnor_kdt_VideoInputDMACommand::~com_velnor_kdt_VideoInputDMACommand()
{
    // release() comes last because it nulls the commands the other two still work on.
    releaseMemDescriptor();
    complete();
    release();
}

IOReturn com_velnor_kdt_VideoInputDMACommand::attachSubRange(int which, IOMemoryDescriptor* ring, uint64_t offset,
                                                             uint64_t length)
{
    IOSubMemoryDescriptor*& sub = m_subDescriptors[which];
    if (!sub) {
        sub = IOSubMemoryDescriptor::withSubRange(ring, offset, length, kIODirectionIn);
        if (!sub) {
            IOLog(DMA_COMMAND_LOG "resizeSubMemDescriptor: failed to allocate sub-memory descriptor\n");
            return kIOReturnError;
        }
    }
    // The command lets go of the old range before it moves, so no window stays open over stale bytes.
    IOReturn result = m_dmaCommands[which]->clearMemoryDescriptor();
    if (result != kIOReturnSuccess) {
        IOLog(DMA_COMMAND_LOG "resizeSubMemDescriptor: clearMemoryDescriptor Failed to set memory sub descriptor.\n");
        return result;
    }
    if (!sub->initSubRange(ring, offset, length, kIODirectionIn)) {
        IOLog(DMA_COMMAND_LOG "resizeSubMemDescriptor: initSubRange failed\n");
        return kIOReturnError;
    }
    // The memory has to be prepared before the command takes it.
    result = sub->prepare();
    if (result != kIOReturnSuccess) {
        IOLog(DMA_COMMAND_LOG "resizeSubMemDescriptor: failed to prepare memory descriptor.\n");
        return result;
    }
    result = m_dmaCommands[which]->setMemoryDescriptor(sub);
    if (result != kIOReturnSuccess) {
        IOLog(DMA_COMMAND_LOG "resizeSubMemDescriptor: setMemoryDescriptor() Failed to set memory sub descriptor.\n");
    }
    return result;
}

IOReturn com_velnor_kdt_VideoInputDMACommand::resizeSubMemDescriptor(IOMemoryDescriptor* ring, uint64_t offset,
                                                                     uint64_t length, uint32_t linePitch)
{
    frameLength = length;
    ringOffset = offset;
    resetFlags();
    resizePending = false;
    for (int which = 0; which < 2; ++which) {
        const IOReturn result = attachSubRange(which, ring, offset, length);
        if (result != kIOReturnSuccess) {
            return result;
        }
        // The second view starts one line later and is one line shorter, so both end at the same
        // byte: offset 0, length 4147200 and pitch 3840 give 3840 and 4143360. The length must be
        // at least linePitch, or the subtraction wraps.
        offset += linePitch;
        length -= linePitch;
    }
    return kIOReturnSuccess;
}

IOReturn com_velnor_kdt_VideoInputDMACommand::UseMemDescriptor(uint32_t index)
{
    if (index > 1) {
        IOLog(DMA_COMMAND_LOG "UseMemDescriptor: invalid index.\n");
        return kIOReturnError;
    }
    if (!m_subDescriptors[index]) {
        IOLog(DMA_COMMAND_LOG "UseMemDescriptor: sub memory descriptor un-initialized.\n");
        return kIOReturnError;
    }
    m_selected = index;
    return kIOReturnSuccess;
}

// Leaves outstandingRequests and copyFailed alone, as they follow the copy requests, not the
// client's hold on the buffer.
void com_velnor_kdt_VideoInputDMACommand::resetFlags()
{
    referenceCount = 0;
    state = kHostBufferStateFree;
    transferDone = 1;
    repeatCount = 0;
}

int32_t com_velnor_kdt_VideoInputDMACommand::releaseComponentRef()
{
    // A surplus release stays at 0 instead of going negative, so a result of 0 does not prove that
    // this call dropped the last reference.
    if (referenceCount == 0) {
        IOLog(DMA_COMMAND_LOG "releaseComponentRef: release count doesn't match, already to 0!!!.\n");
        return 0;
    }
    return --referenceCount;
}

void com_velnor_kdt_VideoInputDMACommand::releaseMemDescriptor()
{
    for (int which = 0; which < 2; ++which) {
        // The command drops its descriptor before the reference goes, so it is not left pointing
        // at a released one.
        if (m_dmaCommands[which]) {
            m_dmaCommands[which]->clearMemoryDescriptor();
        }
        if (m_subDescriptors[which]) {
            m_subDescriptors[which]->release();
            m_subDescriptors[which] = nullptr;
        }
    }
}

// Returns true on failure. Each prepared command is completed even after the other failed, because
// |= evaluates its right side regardless.
bool com_velnor_kdt_VideoInputDMACommand::complete()
{
    bool failed = false;
    for (IODMACommand* command : m_dmaCommands) {
        if (command && command->isPrepared()) {
            failed |= command->complete() != kIOReturnSuccess;
        }
    }
    return failed;
}

// Nulling the pointers makes a second call, such as the destructor's, do nothing.
void com_velnor_kdt_VideoInputDMACommand::release()
{
    for (IODMACommand*& command : m_dmaCommands) {
        if (command) {
            command->release();
            command = nullptr;
        }
    }
}

// Frees nothing itself: the delete happens in reply(), so a buffer with no outstanding requests
// gets no reply and stays with its owner to delete.
void com_velnor_kdt_VideoInputDMACommand::disown()
{
    redirector.setTarget(nullptr, this);
    firstFieldRedirector.setTarget(nullptr, this, false);
}
