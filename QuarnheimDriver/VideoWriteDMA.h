// The video write engine: stores the selected input into board memory, one frame or field per command, and
// fans out the input vertical sync (status bit 23).
#pragma once

#include <atomic>

#include <DriverHelpers/VideoWriteDMAInterface.h>

namespace com_velnor_kdt_Quarnheim {

class Dravo;

// Commands come from the board's work loop; only the field indicator is written in interrupt context.
class VideoWriteDMA : public com_velnor_kdt_DriverHelpers::VideoWriteDMAInterface {
public:
    VideoWriteDMA();
    ~VideoWriteDMA() override;
    VideoWriteDMA(const VideoWriteDMA&) = delete;
    VideoWriteDMA& operator=(const VideoWriteDMA&) = delete;

    // Leaves the engine on format 2.
    void init(Dravo* dravo);

    void enable(bool enable) override;
    bool isVideoFormatSupported(com_velnor_kdt_DriverHelpers::VideoFormatEnum format) const override;
    bool setVideoFormat(com_velnor_kdt_DriverHelpers::VideoFormatEnum format) override;
    uint32_t getVideoFieldIndicator() const override;
    void sendWriteCommand(uint32_t address, com_velnor_kdt_DriverHelpers::VideoDMALineModeEnum lineMode,
                          int pitch) override;
    void getTimeStamp(uint32_t* timeStamp) override;

    // The interrupt filter stores status bit 24 of this vertical sync before the primary handlers run.
    void setVideoFieldIndicator(uint32_t field) { m_fieldIndicator.store(field); }

private:
    Dravo* m_dravo;
    std::atomic<uint32_t> m_fieldIndicator;
};

}  // namespace com_velnor_kdt_Quarnheim
