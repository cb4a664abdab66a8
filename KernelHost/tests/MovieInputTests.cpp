// A movie file as an input signal: pictures fitted to the raster, audio per frame period, the timecode, the movie
// again after its end, and damaged files refused or played without harm.
#include <Emulator/Pixels.h>
#include <KernelHost/MovieInput.h>
#include <Machine/Clock.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

namespace {

class MovieInputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char folder[] = "/tmp/hl40-movie-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        m_folder = folder;
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    // Five frames of 320x240 white at 29.97 (ten with `frames`), a 1 kHz tone on two channels, a timecode.
    std::string makeMovie(const std::string& name, const std::string& options = "-movflags +faststart")
    {
        const std::string path = m_folder + "/" + name;
        const std::string command =
            "ffmpeg -v error -f lavfi -i color=white:s=320x240:r=30000/1001:d=0.167 -f lavfi "
            "-i sine=frequency=1000:sample_rate=48000:d=0.167 -ac 2 -c:v rawvideo -pix_fmt uyvy422 "
            "-c:a pcm_s16le -timecode 10:00:00:00 -shortest " + options + " " + path;
        EXPECT_EQ(std::system(command.c_str()), 0);
        return path;
    }

    // A raw 4:2:2 movie of FFmpeg's test picture at 29.97, `size` and `seconds` long (and `options`), opened for
    // `raster`.
    std::shared_ptr<KernelHost::MovieInput> openTestPicture(const std::string& name, const std::string& size,
                                                            const std::string& seconds,
                                                            const Emulator::StandardRaster& raster,
                                                            const std::string& options = "")
    {
        const std::string path = m_folder + "/" + name;
        const std::string command = "ffmpeg -v error -f lavfi -i testsrc=s=" + size + ":r=30000/1001:d=" + seconds +
                                    " -c:v rawvideo -pix_fmt uyvy422 " + options + " " + path;
        EXPECT_EQ(std::system(command.c_str()), 0);
        std::string error;
        auto input = KernelHost::MovieInput::open(path, raster, error);
        EXPECT_NE(input, nullptr) << error;
        return input;
    }

    std::string m_folder;
    const Emulator::StandardRaster m_ntsc = *Emulator::standardRaster(0);
};

// The box takes frames at its own pace and never waits for the decoder: asked for frame after frame, the input
// gives the movie's frame of each number, a repeat of the last picture (with a period of silence, counted) where the
// decoder is behind. Asked at the movie's rate, as the box asks, so that most frames are new however slow the build.
TEST_F(MovieInputTest, FramesComeFittedWithTheirAudioAndTimecodeAndTheMovieStartsAgain)
{
    std::string error;
    auto input = KernelHost::MovieInput::open(makeMovie("white.mov"), m_ntsc, error);
    ASSERT_NE(input, nullptr) << error;
    Emulator::PictureSource pictures = input->pictures();
    Emulator::ExtrasSource extras = input->extras();
    std::vector<uint64_t> timecodeFrames;  // of the new frames
    std::vector<uint64_t> numbers;         // ... and their input frame numbers
    const auto sampleAt = [](uint64_t f) { return f * 48000 * 1001 / 30000; };
    const std::chrono::nanoseconds period(1001000000 / 30);
    const auto started = std::chrono::steady_clock::now();
    for (uint64_t frame = 0; numbers.size() < 12 && frame < 600; frame++) {
        std::this_thread::sleep_until(started + frame * period);
        const uint64_t repeatsBefore = input->repeatedFrames();
        std::shared_ptr<const Emulator::Picture> picture = pictures(frame);
        ASSERT_NE(picture, nullptr);
        ASSERT_EQ(picture->width(), 720);
        ASSERT_EQ(picture->height(), 486);
        EXPECT_NEAR(picture->at(360, 243).y, 940, 4) << frame;
        EXPECT_EQ(pictures(frame), picture) << "the same frame asked again";
        Emulator::InputFrameExtras carried = extras(frame);
        ASSERT_TRUE(carried.timecode.has_value());
        if (input->repeatedFrames() != repeatsBefore) {
            // The last frame's timecode and a period of silence, although the picture was asked first.
            ASSERT_FALSE(timecodeFrames.empty()) << "the first frame is there before the input is";
            EXPECT_EQ((*carried.timecode)[1], timecodeFrames.back()) << frame;
            EXPECT_FALSE(carried.audio.empty()) << frame;
            EXPECT_TRUE(std::all_of(carried.audio.begin(), carried.audio.end(), [](int32_t v) { return v == 0; }));
        } else {
            // 1601.6 sample frames a frame period (48000 x 1001 / 30000), in 16 channels: the movie's audio of
            // that frame's period.
            timecodeFrames.push_back((*carried.timecode)[1]);
            numbers.push_back(frame);
            EXPECT_EQ(carried.audio.size(), size_t(sampleAt(frame + 1) - sampleAt(frame)) * 16) << frame;
            if (frame == 1) {
                EXPECT_NE(carried.audio[16 * 10], 0);      // the tone on channel 1
                EXPECT_EQ(carried.audio[16 * 10 + 2], 0);  // nothing on channel 3
            }
        }
        EXPECT_TRUE(extras(frame).audio.empty()) << "a frame's audio came twice";
    }
    ASSERT_EQ(numbers.size(), 12u) << "the decoder never kept the movie's rate";
    // 10:00:00:00 at 30 frames a second, counting again from the first frame when the movie starts again: each
    // new frame is the movie's frame of its number, whatever was repeated before it.
    const uint64_t start = 10 * 3600 * 30;
    const auto movieOfLength = [&](uint64_t length) {
        for (size_t i = 0; i < timecodeFrames.size(); i++)
            if (timecodeFrames[i] != start + numbers[i] % length)
                return false;
        return true;
    };
    EXPECT_TRUE(movieOfLength(5) || movieOfLength(6)) << ::testing::PrintToString(timecodeFrames);
}

// The input keeps the machine's time as a real source does: a frame whose period the box missed (its capture engine
// was off, say) is not delayed to the box's next request but skipped, so that the numbers taken show the gap. On
// the virtual clock the box waits for the decoder, so that no request is answered with a repeat.
TEST_F(MovieInputTest, APeriodTheBoxMissedSkipsThatFramesNumber)
{
    Machine::Clock::get().useVirtualTime();
    auto input = openTestPicture("numbered.mov", "320x240", "0.4", m_ntsc, "-timecode 01:00:00:00");
    ASSERT_NE(input, nullptr);
    Emulator::PictureSource pictures = input->pictures();
    Emulator::ExtrasSource extras = input->extras();
    const uint64_t start = 3600 * 30;
    constexpr uint64_t kLength = 12;
    for (uint64_t frame : {0, 1, 2, 5, 6, 11, 12, 30}) {
        ASSERT_NE(pictures(frame), nullptr);
        EXPECT_EQ((*extras(frame).timecode)[1], start + frame % kLength) << frame;
    }
    EXPECT_EQ(input->repeatedFrames(), 0u);
    input.reset();
    Machine::Clock::get().useRealTime();
}

// A movie the decoder cannot keep up with (1080 lines, asked for as fast as the caller can): every request is
// answered at once, with the movie's next frame or the last one again, and each repeat is counted.
TEST_F(MovieInputTest, ALateDecodeRepeatsTheLastPictureRatherThanWaiting)
{
    auto input = openTestPicture("large.mov", "1920x1080", "2", *Emulator::standardRaster(6), "-timecode 01:00:00:00");
    ASSERT_NE(input, nullptr);
    Emulator::ExtrasSource extras = input->extras();
    constexpr uint64_t kAsked = 400;
    const uint64_t first = (*extras(0).timecode)[1];
    constexpr uint64_t kLength = 60;  // frames in the movie
    uint64_t newFrames = 1, last = first;
    for (uint64_t frame = 1; frame < kAsked; frame++) {
        const uint64_t timecode = (*extras(frame).timecode)[1];
        ASSERT_TRUE(timecode == last || timecode == first + frame % kLength) << frame;
        newFrames += timecode != last;
        last = timecode;
    }
    EXPECT_GT(input->repeatedFrames(), 0u);
    EXPECT_EQ(input->repeatedFrames() + newFrames, kAsked);
}

// The decoder packs each frame in the packing the box asked for last, so that the box need not: a frame comes
// packed exactly as the box would pack its picture, in the format asked and no other, and frames decoded before
// the box asked come without. On the virtual clock, so that no frame passes while a slow decoder works.
TEST_F(MovieInputTest, FramesComePackedAheadInThePackingAskedLast)
{
    Machine::Clock::get().useVirtualTime();
    auto input = openTestPicture("moving.mov", "320x240", "0.4", m_ntsc);
    ASSERT_NE(input, nullptr);
    Emulator::PictureSource pictures = input->pictures();
    Emulator::PackedSource packings = input->packings();
    EXPECT_EQ(packings(0, 1), nullptr);
    uint64_t frame = 1;
    for (int format : {1, 0}) {
        int packed = 0;
        for (; packed < 3 && frame < 3000; frame++) {
            std::shared_ptr<const std::vector<uint8_t>> bytes = packings(frame, format);
            if (bytes) {
                ASSERT_EQ(*bytes, Emulator::packPicture(*pictures(frame), format)) << frame;
                ++packed;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(bytes ? 1 : 10));
        }
        EXPECT_EQ(packed, 3) << "format " << format;
    }
    input.reset();
    Machine::Clock::get().useRealTime();
}

// An input closed while its decoder reads ahead (here at once after its first frame, again and again) stops
// between packets: FFmpeg never gets a packet cut short, which it reports as damaged ("Packet corrupt", "Invalid
// PCM packet") although the file is whole.
TEST_F(MovieInputTest, ClosingAnInputWhileItReadsCutsNoPacketShort)
{
    // Small pictures and 16 channels of sound: most of what the decoder reads is sound.
    const std::string path = m_folder + "/tones.mov";
    ASSERT_EQ(std::system(("ffmpeg -v error -f lavfi -i testsrc=s=320x240:r=30000/1001:d=2 -f lavfi "
                           "-i sine=frequency=1000:sample_rate=48000:d=2 -ac 16 -c:v mpeg2video -c:a pcm_s24le " +
                           path).c_str()),
              0);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 40; i++) {
        std::string error;
        ASSERT_NE(KernelHost::MovieInput::open(path, m_ntsc, error), nullptr) << error;
    }
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said.find("corrupt"), std::string::npos) << said;
    EXPECT_EQ(said.find("Invalid PCM packet"), std::string::npos) << said;
}

TEST_F(MovieInputTest, DamagedFilesAreRefusedOrPlayWithoutHarm)
{
    std::string error;
    EXPECT_EQ(KernelHost::MovieInput::open(m_folder + "/missing.mov", m_ntsc, error), nullptr);
    EXPECT_FALSE(error.empty());
    std::ofstream(m_folder + "/text.mov") << "not a movie at all";
    EXPECT_EQ(KernelHost::MovieInput::open(m_folder + "/text.mov", m_ntsc, error), nullptr);

    // Cut short, and with bytes changed throughout: each either refused or played, every frame a picture.
    const std::string whole = makeMovie("whole.mov");
    std::string bytes;
    {
        std::ifstream in(whole, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_GT(bytes.size(), 4096u);
    std::string damaged = bytes;
    for (size_t at = 200; at < damaged.size(); at += 997)
        damaged[at] = char(damaged[at] ^ 0x5A);
    for (const auto& [name, contents] : {std::pair{std::string("cut.mov"), bytes.substr(0, bytes.size() / 2)},
                                         std::pair{std::string("damaged.mov"), damaged}}) {
        SCOPED_TRACE(name);
        std::ofstream(m_folder + "/" + name, std::ios::binary) << contents;
        auto input = KernelHost::MovieInput::open(m_folder + "/" + name, m_ntsc, error);
        if (!input)
            continue;
        Emulator::PictureSource pictures = input->pictures();
        for (uint64_t frame = 0; frame < 8; frame++) {
            std::shared_ptr<const Emulator::Picture> picture = pictures(frame);
            ASSERT_NE(picture, nullptr);
            EXPECT_EQ(picture->width(), 720);
            input->extras()(frame);
        }
    }
}

}  // namespace
