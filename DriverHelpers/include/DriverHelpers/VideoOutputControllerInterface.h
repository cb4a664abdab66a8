// Contract of the board's video output controller as the function drivers see it.
#pragma once

#include <stdint.h>

#include <DriverHelpers/ControllerTypes.h>
#include <DriverHelpers/VideoStandards.h>

namespace com_velnor_kdt_DriverHelpers {

class VideoOutputControllerInterface {
public:
    // The user's output options as the user-settings service stored them.
    struct VideoOutputInformation {
        uint32_t stillMode;                    // VideoOutputStillModeEnum
        uint32_t aspectRatioConversionMethod;  // AspectRatioConversionMethodEnum
        uint32_t pulldownSequence;             // PulldownSequenceEnum
    };

    virtual ~VideoOutputControllerInterface() = default;

    // Valid as long as the board driver lives; the contents follow the user's output options.
    virtual const VideoOutputInformation* getVideoOutputInfo() const = 0;
    virtual int getBufferVideoModeCount() const = 0;
    virtual bool setPreviewVideoMode(VideoMode mode) = 0;
    // g_invalidVideoMode for an index that is negative or not below the count.
    virtual VideoMode getBufferVideoModeInfo(int index) const = 0;
    virtual void setBufferVideoMode(int index) = 0;
    virtual VideoMode getBufferVideoMode() const = 0;
    virtual VideoMode getMainVideoMode() const = 0;
    virtual VideoMode getSecondaryVideoMode() const = 0;
    // One callback is kept; a later call replaces it.
    virtual void registerStartOfVideoCallBack(void (*callback)(void*), void* context) = 0;
    virtual void startOfVideo() = 0;
    virtual bool enableOutputs(bool enable) = 0;
    virtual int getNumberOfPreparedBuffers() = 0;
    virtual void setNumberOfPreparedBuffers(int count) = 0;
};

}  // namespace com_velnor_kdt_DriverHelpers
