// Frames and descriptions from files may be damaged: a frame the codec cannot decode is a dropped frame (-8989)
// and the next good one decodes; fuzzed frames and descriptions get an error and break nothing.
#include "ComponentTestSupport.h"

#include <gtest/gtest.h>

#include <random>

using namespace mpeg2_component_test;

namespace {

constexpr int kWidth = 720, kHeight = 486;

class DamagedInput : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        useComponentBundles();
        std::vector<EncodedFrame> frames
            = encodeThroughSession({picture(kWidth, kHeight, 5)}, kWidth, kHeight, 6'250'000, &description);
        ASSERT_EQ(1u, frames.size());
        frame = new Bytes(frames[0].data);
    }
    static void TearDownTestSuite()
    {
        delete frame;
        DisposeHandle(reinterpret_cast<Handle>(description));
    }

    static inline Bytes* frame = nullptr;
    static inline ImageDescriptionHandle description = nullptr;
};

}  // namespace

TEST_F(DamagedInput, AFrameTheCodecCannotDecodeIsDroppedAndTheNextDecodes)
{
    Destination destination(kWidth, kHeight, kWidth * 2);
    Sequence sequence(description, destination);
    ASSERT_EQ(noErr, sequence.begun());
    Bytes headerless(frame->begin() + 12, frame->end());
    Bytes zeros(frame->size(), 0);
    Bytes truncated(frame->begin(), frame->begin() + 40);
    for (const Bytes* damaged : {&headerless, &zeros, &truncated}) {
        EXPECT_EQ(codecDroppedFrameErr, sequence.decode(*damaged));
        EXPECT_EQ(noErr, sequence.decode(*frame));
    }
}

// Byte flips, cuts and splices of a good frame: each decodes or is dropped.
TEST_F(DamagedInput, FuzzedFramesDecodeOrDrop)
{
    Destination destination(kWidth, kHeight, kWidth * 2);
    Sequence sequence(description, destination);
    ASSERT_EQ(noErr, sequence.begun());
    std::mt19937 random(31);
    int dropped = 0;
    for (int i = 0; i < 200; ++i) {
        Bytes fuzzed = *frame;
        switch (i % 4) {
        case 0:
            for (int flips = 1 + int(random() % 8); flips > 0; --flips)
                fuzzed[random() % fuzzed.size()] ^= uint8_t(1 << (random() % 8));
            break;
        case 1: fuzzed.resize(1 + random() % fuzzed.size()); break;
        case 2: {
            size_t at = random() % fuzzed.size(), length = random() % 64;
            for (size_t j = at; j < std::min(fuzzed.size(), at + length); ++j)
                fuzzed[j] = uint8_t(random());
            break;
        }
        default: {  // a piece of the frame repeated over a later part
            size_t from = random() % fuzzed.size(), to = random() % fuzzed.size();
            size_t length = std::min({size_t(random() % 4096), fuzzed.size() - from, fuzzed.size() - to});
            std::copy(frame->begin() + long(from), frame->begin() + long(from + length), fuzzed.begin() + long(to));
        }
        }
        OSErr result = sequence.decode(fuzzed);
        ASSERT_TRUE(result == noErr || result == codecDroppedFrameErr) << i << ": " << result;
        dropped += result == codecDroppedFrameErr;
    }
    EXPECT_GT(dropped, 0);
    EXPECT_EQ(noErr, sequence.decode(*frame));
}

// Descriptions with any size, codec type and data size: refused when begun, or each frame decodes or drops.
TEST_F(DamagedInput, FuzzedDescriptionsAreRefusedOrDecodeOrDrop)
{
    std::mt19937 random(37);
    const int sizes[] = {0, 1, 16, 480, 486, 576, 720, 721, 1080, 1088, 1280, 1920, 2048, 2049, -1, 32767};
    for (int i = 0; i < 60; ++i) {
        int width = sizes[random() % std::size(sizes)], height = sizes[random() % std::size(sizes)];
        ImageDescriptionHandle fuzzed
            = newDescription(random() % 2 ? 'Q701' : 'QNES', width, height, long(int32_t(random())));
        // Destinations of the description's size where it has one, else of the frame's.
        bool usable = width > 0 && height > 0 && width <= 2048 && height <= 2048;
        Destination destination(usable ? width : kWidth, usable ? height : kHeight, (usable ? width : kWidth) * 2 + 64);
        Sequence sequence(fuzzed, destination);
        OSErr begun = sequence.begun();
        ASSERT_TRUE(begun == noErr || begun == noCodecErr) << width << "x" << height << ": " << begun;
        if (begun == noErr) {
            OSErr result = sequence.decode(*frame);
            EXPECT_TRUE(result == noErr || result == codecDroppedFrameErr) << width << "x" << height << ": " << result;
        }
        DisposeHandle(reinterpret_cast<Handle>(fuzzed));
    }
}
