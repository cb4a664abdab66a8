// The audio input controller: capture source, clock source, rate, mutes, input gains from the factory
// calibration, and whether capture may start in step with video.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <DriverHelpers/AudioInputInterface.h>

#include "Dravo.h"
#include <QuarnheimDriver/HL40UserSettings.h>

namespace com_velnor_kdt_Quarnheim {

class Genlock;
class OnBoardEepromClass;
class VideoInputController;

// Where the audio input clock comes from: 0, 2 and 3 are supported.
enum AudioClockSourceEnum : uint32_t {
    kAudioClockSource0 = 0,
    kAudioClockSource1 = 1,
    kAudioClockSource2 = 2,
    kAudioClockSource3 = 3,
};

// All callers run on the board's work loop, so nothing here locks.
class AudioInputController : public com_velnor_kdt_DriverHelpers::AudioInputInterface {
public:
    static constexpr int kNumberOfChannels = 16;
    static constexpr size_t kSamplingRateCount = 16;
    static constexpr size_t kGainTableSize = 256;

    AudioInputController();
    ~AudioInputController() override = default;
    AudioInputController(const AudioInputController&) = delete;
    AudioInputController& operator=(const AudioInputController&) = delete;

    void init(Dravo* dravo, OnBoardEepromClass* eeprom, Genlock* genlock, VideoInputController* videoInput,
              bool rackUnitEdition, bool lightEdition);

    // AudioInputInterface.
    bool isAudioSamplingRateSupported(com_velnor_kdt_DriverHelpers::AudioSamplingRateEnum rate) override;
    bool setAudioSamplingRate(com_velnor_kdt_DriverHelpers::AudioSamplingRateEnum rate) override;
    int getNumberOfChannels() const override { return kNumberOfChannels; }
    bool startAudioSynchronously() override;
    void muteAllChannels() override;
    void unMuteAllChannels() override;

    void setAudioSource(com_velnor_kdt_HL40UserSettings::AudioSourceEnum source);
    bool setClockSource(AudioClockSourceEnum source);

    static const uint8_t g_AudioSamplingRateSupportedLookUp[kSamplingRateCount];

private:
    void setInputGains(OnBoardEepromClass* eeprom);

    Dravo* m_dravo;
    Genlock* m_genlock;
    VideoInputController* m_videoInput;
    bool m_rackUnitEdition;
    bool m_lightEdition;
    com_velnor_kdt_HL40UserSettings::AudioSourceEnum m_audioSource;
};

// Input gains from -4 dB to +3.97 dB in steps of 1/32 dB, indexed by the gain in 1/32 dB as a signed byte; 1024
// is unity.
extern const uint16_t g_dbToLinear[AudioInputController::kGainTableSize];

}  // namespace com_velnor_kdt_Quarnheim
