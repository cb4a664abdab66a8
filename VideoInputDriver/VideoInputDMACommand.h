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

// Hands a finished transfer back to the driver with the buffer it filled.
class GPDMACallbackRedirector : public com_velnor_kdt_DriverHelpers::GeneralPurposeDMAInterface::
                                    GeneralPurposeDMARequestCallback {
public:
    void setTarget(com_velnor_kdt_VideoInputDriver* driver, com_velnor_kdt_VideoInputDMACommand* buffer);
    void reply(bool failed,
               com_velnor_kdt_DriverHelpers::GeneralPurposeDMAInterface::GeneralPurposeDMARequest* request) override;

private:
    com_velnor_kdt_VideoInputDriver* m_driver = nullptr;
    com_velnor_kdt_VideoInputDMACommand* m_buffer = nullptr;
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
    com_velnor_kdt_InputCommand::GPDMACallbackRedirector redirector;

private:
    IOReturn attachSubRange(int which, IOMemoryDescriptor* ring, uint64_t offset, uint64_t length);

    IOSubMemoryDescriptor* m_subDescriptors[2];
    IODMACommand* m_dmaCommands[2];
    uint32_t m_selected;
};
