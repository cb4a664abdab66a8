// The moving input: its frame numbers read back through every packing and at other sizes, and its timecodes.
#include "Emulator/MovingInput.h"

#include <gtest/gtest.h>

namespace {

// Nearest-pixel resampling, the crudest scaler a capture may apply.
Emulator::Picture resampled(const Emulator::Picture& picture, int width, int height)
{
    Emulator::Picture out(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            out.at(x, y) = picture.at(x * picture.width() / width, y * picture.height() / height);
    return out;
}

}  // namespace

TEST(MovingInput, FrameNumbersSurvivePackingAndScaling)
{
    struct Case {
        int width, height;
        uint64_t frame;
    };
    for (const Case& c : {Case{720, 486, 0}, Case{1280, 720, 1}, Case{1920, 1080, 0xFFFFFFFF},
                          Case{1920, 1080, 123456789}}) {
        SCOPED_TRACE(c.width);
        const Emulator::Picture picture = Emulator::MovingInput(c.width, c.height).picture(c.frame);
        for (int format = 0; format < 4; ++format) {
            const std::vector<uint8_t> packed = Emulator::packPicture(picture, format);
            const Emulator::Picture back = Emulator::unpackPicture(packed.data(), c.width, c.height, format);
            EXPECT_EQ(Emulator::MovingInput::frameNumber(back), int64_t(c.frame)) << "format " << format;
        }
        EXPECT_EQ(Emulator::MovingInput::frameNumber(resampled(picture, 720, 243)), int64_t(c.frame));
    }
    EXPECT_EQ(Emulator::MovingInput::frameNumber(Emulator::Picture::bars(1920, 1080)), -1);
}

TEST(MovingInput, ConsecutiveFramesDifferAndTheBarMoves)
{
    const Emulator::MovingInput input(1280, 720);
    const Emulator::PictureSource source = input.source();
    EXPECT_EQ(Emulator::MovingInput::frameNumber(*source(41)), 41);
    EXPECT_NE(*source(41), *source(42));
    EXPECT_EQ(source(42)->at(8 * 42, 700), Emulator::kWhite);
    EXPECT_NE(source(41)->at(8 * 42, 700), Emulator::kWhite);
}

// The source keeps a picture for the fields of its frame and reuses one nobody holds any more, never one held.
TEST(MovingInput, TheSourceDrawsEachFrameOnceAndNeverOverAHeldPicture)
{
    const Emulator::PictureSource source = Emulator::MovingInput(720, 486).source();
    const std::shared_ptr<const Emulator::Picture> held = source(5);
    EXPECT_EQ(source(5), held);
    for (uint64_t frame = 6; frame < 10; ++frame) {
        const std::shared_ptr<const Emulator::Picture> picture = source(frame);
        EXPECT_NE(picture, held);
        EXPECT_EQ(Emulator::MovingInput::frameNumber(*picture), int64_t(frame));
    }
    EXPECT_EQ(Emulator::MovingInput::frameNumber(*held), 5);
}

TEST(MovingInput, TimecodeCountsHoursMinutesSecondsAndFrames)
{
    struct Case {
        uint64_t frame;
        int rate;
        uint32_t word;
    };
    for (const Case& c : {Case{0, 30, 0x00000000}, Case{29, 30, 0x00000029}, Case{30, 30, 0x00000100},
                          Case{25 * 3661 + 24, 25, 0x01010124}, Case{uint64_t(24) * 3600 * 30, 30, 0}}) {
        EXPECT_EQ(Emulator::MovingInput::timecode(c.frame, c.rate)[0], c.word) << c.frame;
        EXPECT_EQ(Emulator::MovingInput::timecode(c.frame, c.rate)[1], uint32_t(c.frame));
    }
}
