/*
 * Checks volume, metering and bit-depth conversion in AudioProcessing on interleaved blocks whose
 * 24-bit samples sit in the upper three bytes of 32-bit words. gains() gives the channels their
 * start and end gain, sample() puts a 24-bit value in its word, and the results are compared with
 * values worked out beforehand. The volume calls change the block in place, so a test that needs
 * the input again restores it from a copy. The meter keeps a smoothed level inside the object from
 * one call to the next, so an expected level depends on the blocks metered before it.
 */
#include "AudioProcessing.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace {

std::vector<AudioMonoVolumeInfo> gains(uint32_t channels, float initial, float final)
{
    // Parentheses pick the count-and-value constructor. The channels get separate entries, so a
    // test can spoil one gain and leave the rest valid.
    return std::vector<AudioMonoVolumeInfo>(channels, AudioMonoVolumeInfo{initial, final});
}

int32_t sample(int32_t value24)
{
    // The shift is made on the unsigned value because shifting a negative signed number left is
    // undefined before C++20. The low byte ends up 0: sample(-1) is 0xFFFFFF00.
    return int32_t(uint32_t(value24) << 8);
}

} // namespace

TEST(AudioProcessing, GainSaturatesAndKeepsFullScale)
{
    struct Case {
        int32_t word;
        float gain;
        int32_t expected;
    };
    // As 24-bit numbers, 0x40000000 is 4194304; doubled it is 8388608, one above the largest
    // sample, so it stops at 8388607 and not at a wrapped negative. 0xC0000000 times 4 is
    // -16777216 and stops at -8388608. Rounding goes towards minus infinity: 1.5 becomes 1, but
    // -1.5 becomes -2.
    const Case cases[] = {
        {int32_t(0x7FFFFF00), 1.0f, int32_t(0x7FFFFF00)},
        {int32_t(0x80000000), 1.0f, int32_t(0x80000000)},
        {0x40000000, 2.0f, int32_t(0x7FFFFF00)},
        {int32_t(0xC0000000), 4.0f, int32_t(0x80000000)},
        {sample(1000), 0.5f, sample(500)},
        {sample(-1000), 0.5f, sample(-500)},
        {sample(3), 0.5f, sample(1)}, // rounded down
        {sample(-3), 0.5f, sample(-2)},
        {sample(12345), 0.0f, 0},
    };
    AudioProcessing processing;
    for (const Case& c : cases) {
        std::array<int32_t, 16> block;
        block.fill(c.word);
        // Equal start and end gains make the ramp flat, so the single frame of 16 words shows the
        // gain itself.
        auto g = gains(16, c.gain, c.gain);
        ASSERT_TRUE(processing.ApplyVolume24bitIn32Mux16(block.data(), g.data(), 16, 1));
        for (int32_t w : block)
            EXPECT_EQ(w, c.expected) << std::hex << c.word << " gain " << c.gain;
    }
}

TEST(AudioProcessing, RampRisesPerFrameAndIsRebuiltByEveryCall)
{
    AudioProcessing processing;
    // The step per frame is cut to whole Q12 units: 4096 / 1602 is 2.56 and becomes 2. Frame 1601,
    // the last, therefore plays at 3202 and the ramp ends short of the requested gain of 1.
    constexpr uint32_t frames = 1602;
    std::vector<int32_t> block(size_t(frames) * 8, sample(4096));
    auto g = gains(8, 0.0f, 1.0f);
    ASSERT_TRUE(processing.ApplyVolume24bitIn32Mux8(block.data(), g.data(), 8, frames));
    // 4096 * gain / 4096 is the Q12 gain itself: 2 units per frame.
    EXPECT_EQ(block[0], 0);
    EXPECT_EQ(block[7], 0);
    EXPECT_EQ(block[8 * 1], sample(2));
    // Channel 5 is as good as any other here, since the channels of one frame share the same point
    // of the ramp.
    EXPECT_EQ(block[size_t(frames - 1) * 8 + 5], sample(3202));

    // One frame at a constant gain of 1 must come back unchanged. A ramp left over from the first
    // call would start at 0 and silence it.
    std::vector<int32_t> next(8, sample(4096));
    g = gains(8, 1.0f, 1.0f);
    ASSERT_TRUE(processing.ApplyVolume24bitIn32Mux8(next.data(), g.data(), 8, 1));
    EXPECT_EQ(next[0], sample(4096));
}

TEST(AudioProcessing, GainRangeAndChannelCounts)
{
    AudioProcessing processing;
    std::vector<int32_t> block(16 * 4, sample(1000));
    const std::vector<int32_t> original = block;

    // A gain of 8 is accepted but lowered to 7.9999 in the caller's own array, because 8 * 4096 is
    // 32768, one more than a signed 16-bit number holds. With 32767 the sample becomes 1000 *
    // 32767 / 4096 = 7999.75, rounded down to 7999.
    auto eight = gains(16, 8.0f, 8.0f);
    EXPECT_TRUE(processing.ApplyVolume24bitIn32Mux16(block.data(), eight.data(), 16, 4));
    EXPECT_FLOAT_EQ(eight[3].fInitialGain, 7.9999f);
    EXPECT_EQ(block[0], sample(7999)); // trunc(7.9999 * 4096) = 32767

    // NAN compares false with everything, so a range check that only asks "too small or too large"
    // would let it through. One bad end gain in channel 9 refuses the whole call, and the
    // untouched block shows that the gains are checked before a sample is written.
    for (float bad : {8.01f, -0.1f, NAN}) {
        block = original;
        auto g = gains(16, 1.0f, 1.0f);
        g[9].fFinalGain = bad;
        EXPECT_FALSE(processing.ApplyVolume24bitIn32Mux16(block.data(), g.data(), 16, 4));
        EXPECT_EQ(block, original);
    }

    auto unity = gains(16, 1.0f, 1.0f);
    for (uint32_t channels : {0u, 3u, 5u, 6u, 7u, 17u, 32u})
        EXPECT_FALSE(processing.SetVolumeSettings(unity.data(), channels, 4)) << channels;
    EXPECT_FALSE(processing.SetVolumeSettings(nullptr, 16, 4));
    // A count that is valid elsewhere is still refused by a call made for another layout.
    EXPECT_FALSE(processing.ApplyVolume24bitIn32Mux16(block.data(), unity.data(), 8, 4));
    EXPECT_FALSE(processing.ApplyVolume24bitIn32Mux8(block.data(), unity.data(), 16, 4));
    EXPECT_FALSE(processing.ApplyVolume24bitIn32Mux16(nullptr, unity.data(), 16, 4));
    EXPECT_FALSE(processing.ApplyVolume24bitIn32Mux4_2_1(block.data(), unity.data(), 8, 4));
    // No frames: the 16- and 8-channel calls succeed doing nothing, the small one refuses.
    EXPECT_TRUE(processing.ApplyVolume24bitIn32Mux16(nullptr, unity.data(), 3, 0));
    // Neither the null block nor the channel count of 3 matters here: zero frames win over both.
    EXPECT_TRUE(processing.ApplyVolume24bitIn32Mux8(nullptr, unity.data(), 3, 0));
    EXPECT_FALSE(processing.ApplyVolume24bitIn32Mux4_2_1(block.data(), unity.data(), 2, 0));
}

TEST(AudioProcessing, SmallChannelCountsRampPerFrameIncludingLeftOvers)
{
    // Gain from 0 to 4 over the block: frame f plays at trunc(4 * 4096 / frames) * f in Q12, whatever the lane layout.
    for (uint32_t channels : {4u, 2u, 1u}) {
        for (uint32_t frames : {1u, 2u, 3u, 5u, 7u, 8u}) {
            AudioProcessing processing;
            // Four extra words behind the block reveal a write that handles a full group of four
            // where fewer words are left, such as mono with 7 frames.
            std::vector<int32_t> block(size_t(channels) * frames + 4, sample(4096));
            auto g = gains(channels, 0.0f, 4.0f);
            ASSERT_TRUE(processing.ApplyVolume24bitIn32Mux4_2_1(block.data(), g.data(), channels, frames));
            // For 3 frames the step is 5461.33, cut to 5461, so the frames play at 0, 5461 and
            // 10922. The cut comes before the multiplication by the frame number; the other order
            // would give 10922.67 at frame 2 and differ more in longer blocks.
            const int32_t step = int32_t(4.0f / float(frames) * 4096.0f);
            for (uint32_t f = 0; f < frames; ++f)
                for (uint32_t c = 0; c < channels; ++c)
                    EXPECT_EQ(block[f * channels + c], sample(int32_t(f) * step))
                        << channels << " channels, " << frames << " frames, frame " << f;
            for (size_t i = size_t(channels) * frames; i < block.size(); ++i)
                EXPECT_EQ(block[i], sample(4096)) << "past the block";
        }
    }
}

TEST(AudioProcessing, MeterSilenceClippingAndUnusedEntries)
{
    AudioProcessing processing;
    std::array<AudioVuMeterValueMono, 16> results;
    // Values no silent block can produce, so entries that the call fails to write are noticed.
    results.fill({1.0f, 2.0f, true});

    std::vector<int32_t> silence(16 * 64, 0);
    ASSERT_TRUE(processing.VUMeter24bitIn32Mux16(64, silence.data(), results.data(), 16));
    for (const auto& r : results) {
        EXPECT_FLOAT_EQ(r.VuResult, -999.9f);
        EXPECT_FLOAT_EQ(r.peakResult, -999.9f);
        EXPECT_FALSE(r.clipped);
    }
    // A constant -1 also reports the floor, not the -138.5 dB that a magnitude of 1 would give.
    std::vector<int32_t> minusOne(16 * 64, sample(-1));
    ASSERT_TRUE(processing.VUMeter24bitIn32Mux16(64, minusOne.data(), results.data(), 16));
    EXPECT_FLOAT_EQ(results[5].VuResult, -999.9f);

    std::vector<int32_t> block(8 * 100, sample(1 << 20));
    // The most negative sample has a magnitude one above 8388607; it counts as clipped and its
    // peak as 0 dB. Only channel 2 holds it, so channel 1 shows that peaks and clipping are kept
    // per channel: its 1 << 20 is an eighth of full scale, about -18 dB.
    block[8 * 10 + 2] = sample(-8388608);
    results.fill({1.0f, 2.0f, true});
    ASSERT_TRUE(processing.VUMeter24bitIn32Mux8(100, block.data(), results.data(), 8));
    EXPECT_TRUE(results[2].clipped);
    EXPECT_NEAR(results[2].peakResult, 0.0f, 1e-5);
    EXPECT_FALSE(results[1].clipped);
    EXPECT_NEAR(results[1].peakResult, 20 * std::log10((1 << 20) / 8388607.0), 1e-4);
    EXPECT_LT(results[1].VuResult, 0.0f);
    EXPECT_GT(results[1].VuResult, results[1].peakResult - 40.0f);
    EXPECT_FLOAT_EQ(results[8].VuResult, 1.0f); // a result count of 8 leaves the rest alone
    // With 16 results for 8 channels the upper eight are set to silence, replacing the values
    // filled in above.
    ASSERT_TRUE(processing.VUMeter24bitIn32Mux8(100, block.data(), results.data(), 16));
    EXPECT_FLOAT_EQ(results[8].VuResult, -999.9f);
    EXPECT_FLOAT_EQ(results[15].peakResult, -999.9f);
    EXPECT_FALSE(results[15].clipped);

    // Zero frames are a failure for the meter, unlike for the 16- and 8-channel volume calls.
    EXPECT_FALSE(processing.VUMeter24bitIn32Mux16(0, block.data(), results.data(), 16));
    EXPECT_FALSE(processing.VUMeter24bitIn32Mux16(1, nullptr, results.data(), 16));
    EXPECT_FALSE(processing.VUMeter24bitIn32Mux16(1, block.data(), results.data(), 15));
    EXPECT_FALSE(processing.VUMeter24bitIn32Mux8(1, block.data(), nullptr, 16));
    EXPECT_FALSE(processing.ReturnVuResults(2, results.data(), 0));
}

TEST(AudioProcessing, MeterLevelSmoothsAcrossCalls)
{
    // A constant signal's level climbs over about 2880 samples, carried from block to block, and settles at pi/2
    // times the rectified signal (a sine's peak for its mean).
    AudioProcessing processing;
    std::array<AudioVuMeterValueMono, 2> results;
    std::vector<int32_t> block(2 * 480, sample(1 << 22));
    float last = -1000.0f;
    // These 20 calls cover 9600 samples, a little over three times 2880, so the level is still
    // rising. If each call started afresh, identical blocks would give identical levels and the
    // strict comparison would fail at the second one.
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(processing.VUMeter24bitIn32Stereo(480, block.data(), results.data(), 2));
        EXPECT_GT(results[0].VuResult, last);
        last = results[0].VuResult;
    }
    // After 80 calls, 38400 samples, the level has settled. The signal is half of full scale, so
    // the expected value is 0.5 * pi / 2 = 0.785, about -2.1 dB.
    for (int i = 0; i < 60; ++i)
        ASSERT_TRUE(processing.VUMeter24bitIn32Stereo(480, block.data(), results.data(), 2));
    EXPECT_NEAR(results[1].VuResult, 20 * std::log10(0.5 * M_PI / 2), 0.05);
}

TEST(AudioProcessing, ConvertBitDepth32To24)
{
    const uint32_t words[2] = {0x12345600, 0xABCDEF00};
    uint8_t out[8] = {};
    // The first argument is the number of words in a step. Eight source bytes pass as one step of
    // two words or as two steps of one, and the destination must be exactly three quarters of the
    // source. The lowest byte of each word is dropped.
    ASSERT_TRUE(AudioProcessing::ConvertBitDepth32To24(2, 8, words, 6, out, false));
    EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{0x56, 0x34, 0x12, 0xEF, 0xCD, 0xAB}));
    ASSERT_TRUE(AudioProcessing::ConvertBitDepth32To24(1, 8, words, 6, out, true));
    EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{0x12, 0x34, 0x56, 0xAB, 0xCD, 0xEF}));

    // guard[3] lies just behind a destination of 3 bytes; converting both words in spite of that
    // size would put 0xEF there.
    uint8_t guard[8];
    std::fill(std::begin(guard), std::end(guard), 0xEE);
    EXPECT_FALSE(AudioProcessing::ConvertBitDepth32To24(0, 8, words, 6, guard, false));
    EXPECT_FALSE(AudioProcessing::ConvertBitDepth32To24(2, 4, words, 3, guard, false)); // a partial step
    EXPECT_FALSE(AudioProcessing::ConvertBitDepth32To24(1, 8, words, 3, guard, false)); // destination too small
    EXPECT_EQ(guard[3], 0xEE);
    EXPECT_FALSE(AudioProcessing::ConvertBitDepth32To24(1, 8, words, 7, guard, false)); // destination too large
}
