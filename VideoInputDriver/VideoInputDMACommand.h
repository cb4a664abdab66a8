// One host buffer of the capture ring: its two views of the ring (whole frame, and one line down for a field)
// with a DMA command each, its state towards the client and the frame's stamps.
#pragma once

#include <stdint.h>

#include <IOKit/IODMACommand.h>
#include <IOKit/IOSubMemoryDescriptor.h>

#include <DriverHelpers/GeneralPurposeDMAInterface.h>
#include <DriverHelpers/TimecodeData.h>

class com_velnor_kdt_VideoInputDriver;
class com_velnor_kdt_VideoInputDMACommand;

namespace com_velnor_kdt_InputCommand {

// Counts a reply of one of the buffer's requests and notes its failure; the reply of a frame's last request is
// handed to the driver. Without a driver (it stopped while the request was queued), the buffer's last reply
// frees the buffer.
class GPDMACallbackRedirector : public com_velnor_kdt_DriverHelpers::GeneralPurposeDMAInterface::
                                    GeneralPurposeDMARequestCallback {
public:
    void setTarget(com_velnor_kdt_VideoInputDriver* driver, com_velnor_kdt_VideoInputDMACommand* buffer,
                   bool lastPart = true);
    void reply(bool failed,
               com_velnor_kdt_DriverHelpers::GeneralPurposeDMAInterface::GeneralPurposeDMARequest* request) override;

private:
    com_velnor_kdt_VideoInputDriver* m_driver = nullptr;
    com_velnor_kdt_VideoInputDMACommand* m_buffer = nullptr;
    bool m_lastPart = true;
};

}  // namespace com_velnor_kdt_InputCommand

enum HostBufferStateEnum : int32_t {
    kHostBufferStateBusy = -1,  // lent to the client
    kHostBufferStateFree = 0,
    kHostBufferStateFilled = 1,
};

class com_velnor_kdt_VideoInputDMACommand {
public:
    com_velnor_kdt_VideoInputDMACommand(IODMACommand::SegmentFunction segmentFunction, UInt8 numAddressBits,
                                        UInt64 maxSegmentSize, IODMACommand::MappingOptions mappingOptions,
                                        UInt64 maxTransferSize, UInt32 alignment, IOMapper* mapper, void* refCon);
    ~com_velnor_kdt_VideoInputDMACommand();
    com_velnor_kdt_VideoInputDMACommand(const com_velnor_kdt_VideoInputDMACommand&) = delete;
    com_velnor_kdt_VideoInputDMACommand& operator=(const com_velnor_kdt_VideoInputDMACommand&) = delete;

    bool isValid() const { return m_dmaCommands[0] && m_dmaCommands[1]; }
    IOReturn resizeSubMemDescriptor(IOMemoryDescriptor* ring, uint64_t offset, uint64_t length, uint32_t linePitch);
    IOReturn UseMemDescriptor(uint32_t index);
    IODMACommand* getDMACommand() const { return m_dmaCommands[m_selected]; }
    IOSubMemoryDescriptor* getSubMemDescriptor() const { return m_subDescriptors[0]; }
    void resetFlags();
    int32_t releaseComponentRef();
    void releaseMemDescriptor();
    bool complete();
    void release();
    // The driver is going: the buffer frees itself at the last reply of the requests still queued.
    void disown();

    uint64_t frameLength;
    uint64_t ringOffset;
    int32_t state;
    uint32_t boardSourceAddress;
    int32_t referenceCount;
    com_velnor_kdt_VideoInputDMACommand* next;
    uint8_t transferDone;
    uint32_t repeatCount;
    uint32_t index;
    uint64_t sequenceNumber;
    uint32_t timeStamp;
    com_velnor_kdt_DriverHelpers::TimecodeData timecode;
    // The board surface the frame is copied from, whose transfer step ends with the copy.
    uint32_t sourceSurface;
    com_velnor_kdt_InputCommand::GPDMACallbackRedirector redirector;
    // The first field's request of a frame copied in two: its reply only notes a failure.
    com_velnor_kdt_InputCommand::GPDMACallbackRedirector firstFieldRedirector;
    // Requests queued and not yet replied: while there are any, the DMA commands and the ring are in use.
    uint32_t outstandingRequests;
    // A request of the current frame failed or could not be queued: the frame is not in the ring.
    bool copyFailed;
    // Lent when the mode changed: it takes the new geometry once the client hands it back.
    bool resizePending;

private:
    IOReturn attachSubRange(int which, IOMemoryDescriptor* ring, uint64_t offset, uint64_t length);

    IOSubMemoryDescriptor* m_subDescriptors[2];
    IODMACommand* m_dmaCommands[2];
    uint32_t m_selected;
};
