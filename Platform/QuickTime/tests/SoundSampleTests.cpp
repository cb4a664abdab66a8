// Float sound samples as the grabber's 32-bit words: rounded to the nearest, ties to even, and clipped.
#include "SoundSamples.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using QuickTimeLayer::integerSample;

TEST(SoundSamples, FullScaleClipsAndHalvesRoundToEven)
{
    const struct {
        float sample;
        int32_t word;
    } cases[] = {
        {0.0f, 0}, {-0.0f, 0}, {0.5f, 1 << 30}, {-0.5f, -(1 << 30)}, {1.0f, INT32_MAX}, {-1.0f, INT32_MIN},
        {2.0f, INT32_MAX}, {-2.0f, INT32_MIN}, {std::numeric_limits<float>::infinity(), INT32_MAX},
        {-std::numeric_limits<float>::infinity(), INT32_MIN}, {std::numeric_limits<float>::quiet_NaN(), INT32_MAX},
        {std::ldexp(1.0f, -32), 0},  // half a step: to the even 0
        {std::ldexp(3.0f, -32), 2},  // one and a half steps: to the even 2
        {-std::ldexp(3.0f, -32), -2}, {std::ldexp(1.0f, -33), 0}, {std::ldexp(3.0f, -33), 1},
        {std::nextafter(1.0f, 0.0f), 2147483520},
    };
    for (const auto& c : cases)
        EXPECT_EQ(integerSample(c.sample), c.word) << c.sample;
}

// As the C library rounds and clips, over samples of every size.
TEST(SoundSamples, AgreeWithTheLibrarysRoundingEverywhere)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> mantissa(-1.0f, 1.0f);
    std::uniform_int_distribution<int> exponent(-40, 2);
    for (int i = 0; i < 200000; ++i) {
        const float sample = std::ldexp(mantissa(random), exponent(random));
        const double rounded = std::nearbyint(double(sample) * 2147483648.0);
        const auto expected = int32_t(std::fmax(-2147483648.0, std::fmin(2147483647.0, rounded)));
        ASSERT_EQ(integerSample(sample), expected) << sample;
    }
}
