// The audio output controller: playback rate, mute, caption and AFD flags, digital channel status, the routing of
// playback pairs to the analog, AES/EBU, SDI and HDMI outputs, the converters' level and clearing the playback area.
#pragma once

#include <array>
#include <stddef.h>
#include <stdint.h>

#include <DriverHelpers/AudioOutputInterface.h>

#include "Dravo.h"
#include <QuarnheimDriver/HL40UserSettings.h>

namespace com_velnor_kdt_DriverHelpers {
class MemoryManagerInterface;
class ScalerInterface;
}  // namespace com_velnor_kdt_DriverHelpers

namespace com_velnor_kdt_Quarnheim {

class HDMIOutput;
class Pcm1602;
class Pcm1681;
class PcmDac;

// All callers run on the board's work loop, so nothing here locks. The converters and the HDMI path may be
// absent (null): the controller then programs the FPGA alone.
class AudioOutputController : public com_velnor_kdt_DriverHelpers::AudioOutputInterface {
public:
    static constexpr int kNumberOfChannels = 16;
    static constexpr int kNumberOfDigitalChannels = 3;
    static constexpr size_t kSamplingRateCount = 16;

    using Pair = com_velnor_kdt_HL40UserSettings::AudioPairSelectorEnum;

    AudioOutputController();
    ~AudioOutputController() override = default;
    AudioOutputController(const AudioOutputController&) = delete;
    AudioOutputController& operator=(const AudioOutputController&) = delete;

    void init(Dravo* dravo, Pcm1602* pcm1602, Pcm1681* pcm1681, HDMIOutput* hdmiOutput,
              com_velnor_kdt_DriverHelpers::MemoryManagerInterface* memoryManager,
              com_velnor_kdt_DriverHelpers::ScalerInterface* scaler, bool lightEdition);

    // AudioOutputInterface.
    bool isAudioSamplingRateSupported(com_velnor_kdt_DriverHelpers::AudioSamplingRateEnum rate) override;
    bool setAudioSamplingRate(com_velnor_kdt_DriverHelpers::AudioSamplingRateEnum rate) override;
    int getNumberOfChannels() const override { return kNumberOfChannels; }
    void muteAllChannels() override;
    void unMuteAllChannels() override;
    void clearLocalBuffers() override;

    int getNumberOfDigitalChannel() const { return kNumberOfDigitalChannels; }
    // Changes made while muted reach the register at unmute.
    void updateClosedCaptioning(bool captions, bool afd);
    void setXLRLevel(bool reduced);
    // The XLR level reaches only the output converters.
    bool hasOutputConverters() const { return m_pcm1602 || m_pcm1681; }
    void setNumberOfHDMIChannels(int count);
    // Digital outputs 0 and 1; false (nothing written) for any other.
    bool setDigitalChannelStatus(uint32_t channel, int word);
    void setAudioOutputAnalogRouting(Pair a, Pair b, Pair c, Pair d);
    void setAudioOutputAesEbuRouting(Pair a, Pair b);
    void setAudioOutputSDIRouting(Pair a, Pair b, Pair c, Pair d, Pair e, Pair f, Pair g, Pair h);
    void setAudioOutputHDMIRouting(Pair a, Pair b, Pair c, Pair d);

    static const uint8_t g_AudioSamplingRateSupportedLookUp[kSamplingRateCount];

private:
    void initAudioPairSelection();
    std::array<PcmDac*, 2> converters() const;
    void clearArea(uint32_t address, uint32_t lines);

    Dravo* m_dravo;
    Pcm1602* m_pcm1602;
    Pcm1681* m_pcm1681;
    HDMIOutput* m_hdmiOutput;
    com_velnor_kdt_DriverHelpers::MemoryManagerInterface* m_memoryManager;
    com_velnor_kdt_DriverHelpers::ScalerInterface* m_scaler;
    bool m_muted;
    bool m_xlrLevel;
    // Register 8 as it stands while not muted.
    UInt32 m_savedOutputControl;
    bool m_lightEdition;
};

}  // namespace com_velnor_kdt_Quarnheim
