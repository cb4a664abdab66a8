// Contract of the board's video input controller: capture modes, input path and proc amp.
#pragma once

#include <stdint.h>

#include <IOKit/IOReturn.h>

#include <DriverHelpers/ControllerTypes.h>
#include <DriverHelpers/VideoStandards.h>

namespace com_velnor_kdt_DriverHelpers {

class VideoInputControllerInterface {
public:
    virtual ~VideoInputControllerInterface() = default;

    virtual int getNumberOfModes() const = 0;
    // kIOReturnError (record untouched) for an index out of range.
    virtual IOReturn getModeDescriptor(int index, VideoMode* mode) const = 0;
    virtual IOReturn setVideoMode(int index) = 0;
    virtual IOReturn getVideoInputStandard(VideoStandardEnum* standard) const = 0;
    virtual void enableInputs() = 0;
    virtual void disableInputs() = 0;
    virtual uint8_t getPulldownRemovalStartOffset() const = 0;
    virtual bool dropThisFrame() const = 0;
    virtual bool isVaricamFlagValid() const = 0;
    // Captured frames stamped below it are not delivered (0xFFFFFFFF: none until audio starts; 0: all).
    virtual void setFirstAudioTimeStamp(uint32_t timeStamp) = 0;
    virtual uint32_t getFirstAudioTimeStamp() const = 0;
    virtual void setVideoCaptureStatus(bool running) = 0;
    virtual bool getVideoCaptureStatus() const = 0;
    virtual bool isInputGenlocked() const = 0;
    virtual AspectRatioConversionMethodEnum getAspectRatioConversionMethod() const = 0;
    virtual void setHue(uint16_t value) = 0;
    virtual uint16_t getHue() const = 0;
    virtual uint16_t getDefaultHue() const = 0;
    virtual void setSaturation(uint16_t value) = 0;
    virtual uint16_t getSaturation() const = 0;
    virtual uint16_t getDefaultSaturation() const = 0;
    virtual void setBrightness(uint16_t value) = 0;
    virtual uint16_t getBrightness() const = 0;
    virtual uint16_t getDefaultBrightness() const = 0;
    virtual void setContrast(uint16_t value) = 0;
    virtual uint16_t getContrast() const = 0;
    virtual uint16_t getDefaultContrast() const = 0;
};

}  // namespace com_velnor_kdt_DriverHelpers
