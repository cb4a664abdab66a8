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
        bool dropFrame;
        uint32_t word;
    };
    // Packed as the box's reader presents them: frames from bit 0, seconds from 6, minutes from 13, hours from 20.
    for (const Case& c : {Case{0, 30, false, 0x00000000}, Case{29, 30, false, 0x00000029},
                          Case{30, 30, false, 0x00000040}, Case{25 * 3661 + 24, 25, false, 0x00102064},
                          Case{uint64_t(24) * 3600 * 30, 30, false, 0},
                          // 00:00:59;29, 00:01:00;02 (00 and 01 skipped), 00:10:00;00 (not skipped), 01:00:00;00
                          Case{1799, 30, true, 0x00001669}, Case{1800, 30, true, 0x00002002},
                          Case{17982, 30, true, 0x00020000}, Case{107892, 30, true, 0x00100000},
                          // 60 a second in frame pairs: 00:01:00;04 (pair 2), 00:00:01:59 (pair 29, the second)
                          Case{3600, 60, true, 0x00002002}, Case{119, 60, false, 0x04000069}}) {
        EXPECT_EQ(Emulator::MovingInput::timecode(c.frame, c.rate, c.dropFrame)[0], c.word) << c.frame;
        EXPECT_EQ(Emulator::MovingInput::timecode(c.frame, c.rate, c.dropFrame)[1], uint32_t(c.frame));
    }
}
