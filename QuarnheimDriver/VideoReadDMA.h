// What the main and secondary video read engines share: each plays a board buffer to its output path and
// differs from the other only in its registers and in the one-shot read that only the secondary engine has.
#pragma once

#include <DriverHelpers/VideoReadDMAInterface.h>

#include "Dravo.h"

namespace com_velnor_kdt_Quarnheim {

// Commands come from the board's work loop only; no status bit is routed to the read engines.
class VideoReadDMA : public com_velnor_kdt_DriverHelpers::VideoReadDMAInterface {
public:
    struct Registers {
        DravoRegisterEnum address;
        DravoRegisterEnum control;
        DravoRegisterEnum control2;
        DravoRegisterEnum colour1;  // two forced 10-bit values, force bits 15 and 31
        DravoRegisterEnum colour2;  // one forced 10-bit value, force bit 15
        const char* misalignedReadLine;
    };

    ~VideoReadDMA() override;
    VideoReadDMA(const VideoReadDMA&) = delete;
    VideoReadDMA& operator=(const VideoReadDMA&) = delete;

    // Black as the forced colour, the repeat flag set, format 2.
    void init(Dravo* dravo);

    void enable(bool enable) override;
    bool isVideoFormatSupported(com_velnor_kdt_DriverHelpers::VideoFormatEnum format) const override;
    bool setVideoFormat(com_velnor_kdt_DriverHelpers::VideoFormatEnum format) override;
    void setStillMode(com_velnor_kdt_DriverHelpers::VideoOutputStillModeEnum mode) override;
    void setStillModeAndVideoFormat(com_velnor_kdt_DriverHelpers::VideoOutputStillModeEnum mode,
                                    com_velnor_kdt_DriverHelpers::VideoFormatEnum format) override;
    void sendReadCommand(uint32_t address, com_velnor_kdt_DriverHelpers::VideoDMALineModeEnum lineMode) override;
    void forceDmaColor(bool force) override;

protected:
    explicit VideoReadDMA(const Registers& registers);

    // Logs with `line` and returns false when the address is not 128-byte aligned; otherwise sets the address.
    bool setReadAddress(uint32_t address, const char* line);

    const Registers& m_registers;
    Dravo* m_dravo;

private:
    UInt32 writeStillMode(com_velnor_kdt_DriverHelpers::VideoOutputStillModeEnum mode);

    bool m_repeat;
};

}  // namespace com_velnor_kdt_Quarnheim
