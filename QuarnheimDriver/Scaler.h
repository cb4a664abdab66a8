// The FPGA's memory-to-memory scaler: plans conversions between board buffers, queues them and clears, and counts
// their completions (status bit 12).
#pragma once

#include <atomic>

#include <DriverHelpers/ScalerInterface.h>

#include "ScalerZoom.h"

namespace com_velnor_kdt_Quarnheim {

class Dravo;

// Requests are queued and completions counted on the board's work loop. Request ids run from 0 to 2^31 - 1 and
// then start again at 0; a request is done once it lies within the 2^30 ids below the completed count.
class Scaler : public com_velnor_kdt_DriverHelpers::ScalerInterface {
public:
    Scaler();
    ~Scaler() override;
    Scaler(const Scaler&) = delete;
    Scaler& operator=(const Scaler&) = delete;

    bool init(Dravo* dravo);
    // When power returns the hardware queue is empty: requests it dropped count as done, so that they do not
    // hold back every id after them.
    void setPowerStateOn();
    void initializeCounters();

    bool isSourceFormatSupported(com_velnor_kdt_DriverHelpers::VideoFormatEnum format) const override;
    bool isDestinationFormatSupported(com_velnor_kdt_DriverHelpers::VideoFormatEnum format) const override;
    bool prepareScalerRequest(const PrepareScalerRequestInfo& info, ScalerRequest* request,
                              com_velnor_kdt_DriverHelpers::VideoDMALineModeEnum* lineMode,
                              bool* secondFieldNeeded) override;
    int queueClearRequest(uint16_t width, uint16_t height, com_velnor_kdt_DriverHelpers::VideoFormatEnum format,
                          uint32_t address) override;
    int queueScalerRequest(const ScalerRequest& request) override;
    bool isRequestDone(int id) const override;

    // Whether request `id` is among the first `completedCount` requests, judged across the wrap of the ids.
    static bool isIdCompleted(uint32_t completedCount, int id);

    // Counts the completions the hardware reported since the last look, then runs the secondary handlers.
    void dispatchSecondaryInterrupt() const override;

    static const uint8_t g_sourceFormatSupportedLookUp[com_velnor_kdt_DriverHelpers::kNumberOfVideoFormats];
    static const uint8_t g_destinationFormatSupportedLookUp[com_velnor_kdt_DriverHelpers::kNumberOfVideoFormats];
    static const uint32_t g_vidformatLookUp[com_velnor_kdt_DriverHelpers::kNumberOfVideoFormats];

private:
    bool hasFreeQueueEntry() const;
    // The first refusal of the request, logged; true when it may be queued.
    bool isRequestValid(const ScalerRequest& request) const;
    void writeZoom(const ScalerZoomRegisters& zoom);
    // Takes the next id and writes the source control word with bit 31, which queues the request.
    int startRequest(UInt32 sourceControl);

    Dravo* m_dravo;
    std::atomic<uint32_t> m_queuedCount;
    mutable std::atomic<uint32_t> m_completedCount;
    mutable std::atomic<uint32_t> m_lastHardwareCount;
};

}  // namespace com_velnor_kdt_Quarnheim
