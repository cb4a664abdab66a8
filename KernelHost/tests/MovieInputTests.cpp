// A movie file as an input signal: pictures fitted to the raster, audio per frame period, the timecode, the movie
// again after its end, and damaged files refused or played without harm.
#include <Emulator/MovingInput.h>
#include <Emulator/Pixels.h>
#include <KernelHost/MovieInput.h>
#include <Machine/Clock.h>
#include <Machine/Log.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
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

    // A raw 4:2:2 movie of FFmpeg's test picture at 29.97, `size` and `seconds` long (and `options`; `sound`, a
    // lavfi source, as 16-bit audio), opened for `raster`.
    std::shared_ptr<KernelHost::MovieInput> openTestPicture(const std::string& name, const std::string& size,
                                                            const std::string& seconds,
                                                            const Emulator::StandardRaster& raster,
                                                            const std::string& options = "",
                                                            const std::string& sound = "")
    {
        const std::string path = m_folder + "/" + name;
        const std::string command = "ffmpeg -v error -f lavfi -i testsrc=s=" + size + ":r=30000/1001:d=" + seconds +
                                    (sound.empty() ? "" : " -f lavfi -i " + sound + " -c:a pcm_s16le") +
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

// Asked for frame after frame, the input gives the movie's frame of each number: fitted to the raster, with the
// audio of its period and its timecode, and the movie again after its end. On the virtual clock, where the box waits
// for the decoder, so that every frame is new however slow the build; repeats are the next test's.
TEST_F(MovieInputTest, FramesComeFittedWithTheirAudioAndTimecodeAndTheMovieStartsAgain)
{
    Machine::Clock::get().useVirtualTime();
    std::string error;
    auto input = KernelHost::MovieInput::open(makeMovie("white.mov"), m_ntsc, error);
    ASSERT_NE(input, nullptr) << error;
    Emulator::PictureSource pictures = input->pictures();
    Emulator::ExtrasSource extras = input->extras();
    std::vector<uint64_t> timecodeFrames;
    const auto sampleAt = [](uint64_t f) { return f * 48000 * 1001 / 30000; };
    for (uint64_t frame = 0; frame < 12; frame++) {
        std::shared_ptr<const Emulator::Picture> picture = pictures(frame);
        ASSERT_NE(picture, nullptr);
        ASSERT_EQ(picture->width(), 720);
        ASSERT_EQ(picture->height(), 486);
        EXPECT_NEAR(picture->at(360, 243).y, 940, 4) << frame;
        EXPECT_EQ(pictures(frame), picture) << "the same frame asked again";
        Emulator::InputFrameExtras carried = extras(frame);
        ASSERT_TRUE(carried.timecode.has_value());
        timecodeFrames.push_back((*carried.timecode)[1]);
        // 1601.6 sample frames a frame period (48000 x 1001 / 30000), in 16 channels: the movie's audio of that
        // frame's period.
        EXPECT_EQ(carried.audio.size(), size_t(sampleAt(frame + 1) - sampleAt(frame)) * 16) << frame;
        if (frame == 1) {
            EXPECT_NE(carried.audio[16 * 10], 0);      // the tone on channel 1
            EXPECT_EQ(carried.audio[16 * 10 + 2], 0);  // nothing on channel 3
        }
        EXPECT_TRUE(extras(frame).audio.empty()) << "a frame's audio came twice";
    }
    EXPECT_EQ(input->repeatedFrames(), 0u);
    // 10:00:00:00 at 30 frames a second, counting again from the first frame when the movie starts again.
    const uint64_t start = 10 * 3600 * 30;
    const auto movieOfLength = [&](uint64_t length) {
        for (size_t i = 0; i < timecodeFrames.size(); i++)
            if (timecodeFrames[i] != start + i % length)
                return false;
        return true;
    };
    EXPECT_TRUE(movieOfLength(5) || movieOfLength(6)) << ::testing::PrintToString(timecodeFrames);
    input.reset();
    Machine::Clock::get().useRealTime();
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

// A movie the decoder cannot keep up with (1080 lines, first asked for as fast as the caller can, then at its frame
// rate): the box never waits for the decoder. Every request is answered at once, with a frame of the movie and its
// audio, or the last picture again with its timecode and a period of silence, each repeat counted; the kernel log
// names the input and how far behind it is as soon as it falls behind. The decoder catches up by passing over the
// frames the box is past, unconverted: the picture moves on, with gaps, and never freezes.
TEST_F(MovieInputTest, ALateDecodeSkipsFramesAndSaysSoAtOnce)
{
    Machine::Log::Capture log;
    auto input = openTestPicture("large.mov", "1920x1080", "2", *Emulator::standardRaster(6),
                                 "-timecode 01:00:00:00", "sine=frequency=1000:sample_rate=48000:d=2");
    ASSERT_NE(input, nullptr);
    Emulator::ExtrasSource extras = input->extras();
    ASSERT_TRUE(extras(0).timecode.has_value());
    uint64_t last = (*extras(0).timecode)[1];
    const auto silent = [](const std::vector<int32_t>& audio) {
        return std::all_of(audio.begin(), audio.end(), [](int32_t v) { return v == 0; });
    };
    // Paced until the picture has moved on twice: a build under the sanitizers decodes a frame in a second or more.
    constexpr uint64_t kBurst = 200, kPacedAtMost = 1200;
    uint64_t newWhilePaced = 0;
    for (uint64_t frame = 1; frame < kBurst + kPacedAtMost && newWhilePaced < 2; frame++) {
        if (frame >= kBurst)
            std::this_thread::sleep_for(std::chrono::microseconds(16683));
        const uint64_t repeatsBefore = input->repeatedFrames();
        const Emulator::InputFrameExtras carried = extras(frame);
        ASSERT_TRUE(carried.timecode.has_value()) << frame;
        ASSERT_FALSE(carried.audio.empty()) << frame;
        const uint64_t timecode = (*carried.timecode)[1];
        if (input->repeatedFrames() != repeatsBefore) {
            EXPECT_EQ(timecode, last) << frame;
            EXPECT_TRUE(silent(carried.audio)) << frame;
            if (repeatsBefore == 0) {
                EXPECT_TRUE(log.contains("movie input: " + m_folder + "/large.mov: the decode is late")) << frame;
            }
        } else {
            EXPECT_NE(timecode, last) << frame;
            EXPECT_FALSE(silent(carried.audio)) << frame;
            newWhilePaced += frame >= kBurst;
        }
        last = timecode;
    }
    EXPECT_GT(input->repeatedFrames(), 0u);
    EXPECT_GE(newWhilePaced, 2u) << "the picture froze";
    EXPECT_TRUE(log.contains("behind the box")) << ::testing::PrintToString(log.lines());
}

// A movie of MPEG-2 intra frames (a codec that also has frames made from others, which FFmpeg's description of it
// does not rule out) is known by its packets, every one a key frame: the frames the box is past are passed over
// without decoding them, and the frame the box asks for is that frame's own picture. On the virtual clock, where
// the box's request passes over the frames before it.
TEST_F(MovieInputTest, IntraFramesOfMpeg2ThatTheBoxIsPastAreNotDecoded)
{
    Machine::Clock::get().useVirtualTime();
    const std::string path = m_folder + "/intra.mov";
    ASSERT_EQ(std::system((std::string(HL40_NUMBERED_MOVIE) + " make " + path +
                           " --frames 120 --channels 2 --codec mpeg2").c_str()),
              0);
    std::string error;
    auto input = KernelHost::MovieInput::open(path, m_ntsc, error);
    ASSERT_NE(input, nullptr) << error;
    Emulator::PictureSource pictures = input->pictures();
    for (uint64_t frame : {0, 1, 100, 101, 119}) {
        std::shared_ptr<const Emulator::Picture> picture = pictures(frame);
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(Emulator::MovingInput::frameNumber(*picture), int64_t(frame));
    }
    // The frames taken and those decoded ahead of each (8), not the 98 passed over.
    EXPECT_LT(input->decodedPictures(), 40u);
    EXPECT_GT(input->decodedPictures(), 4u);
    input.reset();
    Machine::Clock::get().useRealTime();
}

// On the real clock a movie nobody takes frames from rests: when the box asks again after a while, the movie goes
// on from where it rested (the next frames of the movie, not a jump to where the machine's time would have put it).
TEST_F(MovieInputTest, AnInputNobodyTakesFromRestsAndGoesOnWhereItRested)
{
    auto input = openTestPicture("resting.mov", "320x240", "4", m_ntsc, "-timecode 01:00:00:00");
    ASSERT_NE(input, nullptr);
    Emulator::ExtrasSource extras = input->extras();
    const uint64_t first = (*extras(0).timecode)[1];
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // 45 frame periods: the decoder rests
    // Running on, input frame 3060 would be the movie's frame 60 (of 120); rested, it is about the 30th, which
    // the decoder reached before it rested.
    const std::optional<Emulator::TimecodeWords> after = extras(3060).timecode;
    ASSERT_TRUE(after.has_value());
    EXPECT_LT((*after)[1] - first, 50u) << "the movie ran on while nobody took its frames";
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
