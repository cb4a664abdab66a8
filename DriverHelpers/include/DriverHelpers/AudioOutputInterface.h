// Contract of the board's audio output controller.
#pragma once

#include <DriverHelpers/ControllerTypes.h>

namespace com_velnor_kdt_DriverHelpers {

class AudioOutputInterface {
public:
    virtual ~AudioOutputInterface() = default;

    virtual bool isAudioSamplingRateSupported(AudioSamplingRateEnum rate) = 0;
    virtual bool setAudioSamplingRate(AudioSamplingRateEnum rate) = 0;
    virtual int getNumberOfChannels() const = 0;
    // Remembers the previous mute state, which unMuteAllChannels restores.
    virtual void muteAllChannels() = 0;
    virtual void unMuteAllChannels() = 0;
    virtual void clearLocalBuffers() = 0;
};

}  // namespace com_velnor_kdt_DriverHelpers
