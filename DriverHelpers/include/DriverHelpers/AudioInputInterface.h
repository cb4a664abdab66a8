// Contract of the board's audio input controller.
#pragma once

#include <DriverHelpers/ControllerTypes.h>

namespace com_velnor_kdt_DriverHelpers {

class AudioInputInterface {
public:
    virtual ~AudioInputInterface() = default;

    virtual bool isAudioSamplingRateSupported(AudioSamplingRateEnum rate) = 0;
    virtual bool setAudioSamplingRate(AudioSamplingRateEnum rate) = 0;
    virtual int getNumberOfChannels() const = 0;
    // True when capture may run in step with video; asked for every capture block.
    virtual bool startAudioSynchronously() = 0;
    virtual void muteAllChannels() = 0;
    virtual void unMuteAllChannels() = 0;
};

}  // namespace com_velnor_kdt_DriverHelpers
