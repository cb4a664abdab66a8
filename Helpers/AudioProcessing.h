// Gain ramps and level metering on interleaved 24-bit samples held in the upper three bytes of 32-bit words,
// shared by the player's audio feeder and the capture application.
#pragma once

#include <cstdint>

// Declares volume ramps and level metering for interleaved samples of up to sixteen channels. A
// caller describes a ramp by start and end gains and passes them with the sample buffer, the
// channel count and the frame count; metering fills a caller's array of results instead. The ramp
// and the meter's running values are members, so they outlast one call and are shared by the calls
// made on the same object.
struct AudioMonoVolumeInfo
{
    float fInitialGain;
    float fFinalGain;
};

struct AudioVuMeterValueMono
{
    float VuResult;
    float peakResult;
    bool clipped;
};

class AudioProcessing
{
public:
    static constexpr float kSilenceDb = -999.9f;
    static constexpr uint32_t kMaxChannels = 16;

    AudioProcessing();
    virtual ~AudioProcessing();
    // Copying is ruled out, so the ramp and the meter history belong to exactly one object.
    AudioProcessing(const AudioProcessing&) = delete;
    AudioProcessing& operator=(const AudioProcessing&) = delete;

    bool SetVolumeSettings(AudioMonoVolumeInfo* gains, uint32_t channels, uint32_t frames);

    bool ApplyVolume24bitIn32Mux16(void* data, AudioMonoVolumeInfo* gains, uint32_t channels, uint32_t frames);
    bool ApplyVolume24bitIn32Mux8(void* data, AudioMonoVolumeInfo* gains, uint32_t channels, uint32_t frames);
    bool ApplyVolume24bitIn32Mux4_2_1(void* data, AudioMonoVolumeInfo* gains, uint32_t channels, uint32_t frames);

    // Static, so it can touch neither the ramp nor the meter state.
    static bool ConvertBitDepth32To24(uint32_t samplesPerStep, uint32_t srcBytes, const void* src, uint32_t dstBytes,
                                      void* dst, bool swap);

    bool VUMeter24bitIn32Mux16(uint32_t frames, const void* data, AudioVuMeterValueMono* results, uint32_t resultCount);
    bool VUMeter24bitIn32Mux8(uint32_t frames, const void* data, AudioVuMeterValueMono* results, uint32_t resultCount);
    bool VUMeter24bitIn32Mux4(uint32_t frames, const void* data, AudioVuMeterValueMono* results, uint32_t resultCount);
    bool VUMeter24bitIn32Stereo(uint32_t frames, const void* data, AudioVuMeterValueMono* results,
                                uint32_t resultCount);

    bool ReturnVuResults(uint32_t channels, AudioVuMeterValueMono* results, uint32_t resultCount);

private:
    // Four groups of four lanes; gains and their per-step increments in Q12.
    struct GainRamp
    {
        // Q12 keeps twelve fraction bits: a gain of 1.0 is 4096 and 0.5 is 2048.
        int32_t gain[4][4];
        int32_t increment[4][4];
    };
    struct MeterState
    {
        // Each array has kMaxChannels entries, so a channel index must stay below 16.
        float state[kMaxChannels];
        float previous[kMaxChannels];
        int32_t peak[kMaxChannels];
    };

    bool applyVolume(void* data, AudioMonoVolumeInfo* gains, uint32_t channels, uint32_t frames);
    void applyVectors(int32_t* samples, uint32_t vectors, uint32_t groups);
    bool meter(uint32_t channels, uint32_t frames, const void* data, AudioVuMeterValueMono* results,
               uint32_t resultCount);

    const float m_levelCoefficient = 0.00027266037f;
    const float m_previousLevelCoefficient = 0.00027266037f;
    // Value-initialized, so levels and peaks start from zero.
    MeterState m_meter{};
    GainRamp m_ramp{};
};
