// The board's general-purpose DMA engine: each request becomes a scatter-gather list in host memory that the FPGA
// walks between host memory and board memory.
#pragma once

#include <stdint.h>

#include <IOKit/IOBufferMemoryDescriptor.h>
#include <IOKit/IODMACommand.h>

#include <DriverHelpers/GeneralPurposeDMAInterface.h>

namespace com_velnor_kdt_Quarnheim {

class Dravo;

// Runs on the board's work loop only: the one list is shared by all requests, which is safe because the base
// class has at most one request in flight.
class GeneralPurposeDMA : public com_velnor_kdt_DriverHelpers::GeneralPurposeDMAInterface {
public:
    static constexpr uint32_t kRequestPoolSize = 50;
    static constexpr uint32_t kMaximumSegments = 2730;
    static constexpr uint32_t kSegmentEntrySize = 12;
    static constexpr uint32_t kScatterGatherListSize = kMaximumSegments * kSegmentEntrySize;

    GeneralPurposeDMA();
    ~GeneralPurposeDMA() override;
    GeneralPurposeDMA(const GeneralPurposeDMA&) = delete;
    GeneralPurposeDMA& operator=(const GeneralPurposeDMA&) = delete;

    // False, logged, when the list cannot be allocated; the engine then refuses every request.
    bool init(Dravo* dravo);

    DMACommandSpecification getDMACommandSpecification() const override;
    bool sendRequestToGpdma(const GeneralPurposeDMARequest* request) override;

    // Writes one 12-byte little-endian list entry: address bits 0-31, bits 32-63, length.
    static bool segmentFunction(IODMACommand* target, IODMACommand::Segment64 segment, void* segments,
                                UInt32 segmentIndex);

    // Status bit 20: the transfer in flight is done.
    void handleSecondaryInterrupt();
    // The board forgot the transfer in flight while it was powered down: it is reported failed, and the queue
    // goes on with the next request.
    void setPowerStateOn();

private:
    // Fills the list from offset 0 of the command; false (logged) when the list cannot describe all of it.
    bool buildScatterGatherList(IODMACommand* command);
    void releaseScatterGatherList();

    Dravo* m_dravo;
    IOBufferMemoryDescriptor* m_scatterGatherList;
    uint64_t m_listPhysicalAddress;
    void* m_listVirtualAddress;
    uint32_t m_segmentCount;
};

extern const com_velnor_kdt_DriverHelpers::GeneralPurposeDMAInterface::DMACommandSpecification
    g_DMACommandSpecification;

}  // namespace com_velnor_kdt_Quarnheim
