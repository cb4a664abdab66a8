// The board's video capture DMA engine; its interrupt fires at each input vertical sync.
#pragma once

#include <stdint.h>

#include <DriverHelpers/ControllerTypes.h>
#include <DriverHelpers/InterruptDispatcher.h>
#include <DriverHelpers/VideoStandards.h>

namespace com_velnor_kdt_DriverHelpers {

class VideoWriteDMAInterface : public InterruptDispatcher {
public:
    virtual void enable(bool enable) = 0;
    virtual bool isVideoFormatSupported(VideoFormatEnum format) const = 0;
    virtual bool setVideoFormat(VideoFormatEnum format) = 0;
    // Which field the input delivered last (0 or 1), as latched at the interrupt.
    virtual uint32_t getVideoFieldIndicator() const = 0;
    // address must be 128-byte aligned; pitch (32-bit words between stored lines) weaves two fields.
    virtual void sendWriteCommand(uint32_t address, VideoDMALineModeEnum lineMode, int pitch) = 0;
    virtual void getTimeStamp(uint32_t* timeStamp) = 0;
};

}  // namespace com_velnor_kdt_DriverHelpers
