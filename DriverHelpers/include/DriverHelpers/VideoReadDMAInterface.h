// The board's video playback DMA engines (main and secondary).
#pragma once

#include <stdint.h>

#include <DriverHelpers/ControllerTypes.h>
#include <DriverHelpers/InterruptDispatcher.h>
#include <DriverHelpers/VideoStandards.h>

namespace com_velnor_kdt_DriverHelpers {

class VideoReadDMAInterface : public InterruptDispatcher {
public:
    virtual void enable(bool enable) = 0;
    virtual bool isVideoFormatSupported(VideoFormatEnum format) const = 0;
    virtual bool setVideoFormat(VideoFormatEnum format) = 0;
    virtual void setStillMode(VideoOutputStillModeEnum mode) = 0;
    virtual void setStillModeAndVideoFormat(VideoOutputStillModeEnum mode, VideoFormatEnum format) = 0;
    // address must be 128-byte aligned.
    virtual void sendReadCommand(uint32_t address, VideoDMALineModeEnum lineMode) = 0;
    // Replaces the output picture with the engine's fixed colour (black) while true.
    virtual void forceDmaColor(bool force) = 0;
    // Plays one field or frame once; only the secondary engine implements it.
    virtual void sendAsynchReadCommand(uint32_t address, VideoFormatEnum format, VideoDMALineModeEnum lineMode,
                                       VideoFieldEnum field) = 0;
};

}  // namespace com_velnor_kdt_DriverHelpers
