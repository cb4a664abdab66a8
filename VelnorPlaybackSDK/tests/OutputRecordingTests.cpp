// The emulated machine's recorder on a play through the SDK: the movie that FFmpeg reads back holds every frame
// that left the box, in order, one per frame period, with the audio played beside it.
#include "SdkFixture.h"

#include <Hl40Testing/CommandOutput.h>
#include <KernelHost/OutputRecorder.h>

#include <QApplication>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace SdkTest {

namespace {

using Hl40Testing::commandOutput;

std::string text(const std::vector<uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

class RecordingTest : public SdkTest {
protected:
    void SetUp() override
    {
        SdkTest::SetUp();
        char folder[] = "/tmp/hl40-recording-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        m_folder = folder;
    }
    void TearDown() override
    {
        std::filesystem::remove_all(m_folder);
        SdkTest::TearDown();
    }
    std::string m_folder;
};

TEST_F(RecordingTest, TheMovieHoldsEveryFrameThatLeftTheBoxOnePerFramePeriodWithTheAudio)
{
    const std::string sdi = m_folder + "/sdi.mov", hdmi = m_folder + "/hdmi.mov";
    ASSERT_NE(machine().recordOutput(0, {sdi, hdmi}), nullptr);
    ASSERT_TRUE(openVelnorSDK());
    setMode(modeIndex(" - 1080i 59.94", " YUV 8-bit"));
    clock.setAutoAdvance(false);
    feed();
    ASSERT_TRUE(playAtVelnorSDK(clockTick() + 4 * ticksPerFrame(), true, true));
    for (int period = 0; period < 40; period++)
        runFramePeriod();
    std::string error;
    auto counts = machine().stopRecording(0, &error);
    clock.setAutoAdvance(true);
    ASSERT_TRUE(stopVelnorSDK());
    ASSERT_TRUE(counts.has_value());
    EXPECT_EQ(error, "");

    const Emulator::OutputConnectors connectors = box().outputConnectors();
    const std::vector<uint32_t> played = framesPlayed(fieldTags[0]);
    ASSERT_GE(played.size(), 30u);
    const auto& sdiCounts = (*counts)[0];
    EXPECT_EQ(sdiCounts.pictures, played.size());
    EXPECT_EQ(sdiCounts.lateFields, 0u);
    EXPECT_EQ(std::filesystem::exists(hdmi), connectors.hdmi.enabled);

    // The pictures as FFmpeg reads them: the 8-bit lines that left the box, both fields of each frame tagged with
    // its number, the frames in play order; and every one of them decodes.
    constexpr size_t kRowBytes = 3840, kFrameBytes = kRowBytes * 1080;
    const std::vector<uint8_t> pictures =
        commandOutput("ffmpeg -v error -i " + sdi + " -map 0:v -c copy -f rawvideo -");
    ASSERT_EQ(pictures.size(), played.size() * kFrameBytes);
    for (size_t i = 0; i < played.size(); i++) {
        uint32_t upper = 0, lower = 0;
        memcpy(&upper, &pictures[i * kFrameBytes], 4);
        memcpy(&lower, &pictures[i * kFrameBytes + kRowBytes], 4);
        ASSERT_EQ(upper, frameTag(played[i])) << "frame " << i;
        ASSERT_EQ(lower, frameTag(played[i])) << "frame " << i;
    }
    EXPECT_EQ(text(commandOutput("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                 "stream=nb_read_frames -of csv=p=0 " + sdi + " 2>&1")),
              std::to_string(played.size()) + "\n");
    // One picture per frame period, from 0, in a 1080i 59.94 stream of the box's packing with its field order.
    const std::string stream = text(commandOutput(
        "ffprobe -v error -select_streams v:0 -show_entries stream=codec_tag_string,width,height,field_order,"
        "r_frame_rate -of default=nw=1 " + sdi));
    EXPECT_NE(stream.find("codec_tag_string=2vuy"), std::string::npos) << stream;
    EXPECT_NE(stream.find("height=1080"), std::string::npos) << stream;
    EXPECT_NE(stream.find("field_order=tt"), std::string::npos) << stream;
    EXPECT_NE(stream.find("r_frame_rate=30000/1001"), std::string::npos) << stream;
    const std::string times = text(commandOutput(
        "ffprobe -v error -select_streams v:0 -show_entries packet=pts_time -of csv=p=0 " + sdi));
    std::vector<double> pts;
    for (size_t at = 0; at < times.size();) {
        size_t end = times.find('\n', at);
        pts.push_back(std::strtod(times.substr(at, end - at).c_str(), nullptr));
        at = end == std::string::npos ? times.size() : end + 1;
    }
    ASSERT_EQ(pts.size(), played.size());
    for (size_t i = 0; i < pts.size(); i++)
        EXPECT_NEAR(pts[i], double(i) * 1001 / 30000, 1e-4) << "frame " << i;

    // The audio: the samples the box played, none lost, from the first picture on.
    const std::vector<uint8_t> audioBytes = commandOutput("ffmpeg -v error -i " + sdi + " -map 0:a -f s32le -");
    std::vector<int32_t> audio(audioBytes.size() / 4);
    memcpy(audio.data(), audioBytes.data(), audio.size() * 4);
    EXPECT_EQ(audio.size(), sdiCounts.audioFrames * 16);
    size_t first = 0;
    while (first < audio.size() && audio[first] == 0)
        first++;
    ASSERT_GT(audio.size() - first, size_t(played.size() - 2) * 1601 * 16);
    for (size_t i = first; i < audio.size(); i++)
        ASSERT_EQ(audio[i], audio[first] + int32_t(i - first)) << "sample " << i;
    EXPECT_EQ(audio[first], playedSamples.at(size_t(audio[first])));
}

// HL40_SHOW_OUTPUT's windows, in the test's own application (offscreen): the connector's picture, live.
TEST_F(RecordingTest, AWindowShowsWhatTheConnectorCarriesWhileItPlays)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "playback_sdk_tests";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    KernelHost::OutputRecorder* recorder = machine().recordOutput(0, {{}, {}, true});
    ASSERT_NE(recorder, nullptr);
    ASSERT_TRUE(openVelnorSDK());
    setMode(modeIndex(" - 1080i 59.94", " YUV 8-bit"));
    clock.setAutoAdvance(false);
    feed();
    ASSERT_TRUE(playAtVelnorSDK(clockTick() + 4 * ticksPerFrame(), true, true));
    for (int period = 0; period < 12; period++) {
        runFramePeriod();
        QCoreApplication::processEvents();
    }
    auto window = [] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->windowTitle() == "box0-standard SDI" && widget->isVisible())
                return true;
        return false;
    };
    EXPECT_TRUE(window());
    ASSERT_TRUE(recorder->finish());
    const QImage shown = recorder->shown(KernelHost::OutputRecorder::Connector::Sdi);
    ASSERT_EQ(shown.size(), QSize(960, 540));
    // The frames the fixture plays are mid grey below their tag.
    const QRgb centre = shown.pixel(480, 270);
    EXPECT_NEAR(qRed(centre), 130, 2);
    EXPECT_NEAR(qGreen(centre), 130, 2);
    EXPECT_NEAR(qBlue(centre), 130, 2);
    machine().stopRecording(0);
    QCoreApplication::processEvents();
    EXPECT_FALSE(window()) << "the window outlived its recorder";
    clock.setAutoAdvance(true);
    ASSERT_TRUE(stopVelnorSDK());
}

// A file system short of room: the recording ends at the margin it keeps free (1 GiB, or 5 % of a file system
// over 20 GiB) with one line on standard error, and the movie up to then reads back whole.
TEST_F(RecordingTest, ARecordingEndsPlayableWhereItsFileSystemKeepsItsMargin)
{
    constexpr uint64_t kGiB = 1ull << 30;
    struct FileSystem {
        uint64_t total, roomy, short_;  // bytes free while there is room, and once there is not
        const char* margin;
    };
    constexpr int kPicturesWithRoom = 10;
    ASSERT_TRUE(openVelnorSDK());
    setMode(modeIndex(" - 1080i 59.94", " YUV 8-bit"));
    clock.setAutoAdvance(false);
    feed();
    ASSERT_TRUE(playAtVelnorSDK(clockTick() + 4 * ticksPerFrame(), true, true));
    for (const FileSystem& fileSystem : {FileSystem{10 * kGiB, kGiB + 1, kGiB - 1, "1.00"},
                                         FileSystem{100 * kGiB, 5 * kGiB, 5 * kGiB - 1, "5.00"}}) {
        const std::string sdi = m_folder + "/sdi-" + std::to_string(fileSystem.total / kGiB) + ".mov";
        auto asked = std::make_shared<std::atomic<int>>(0);
        KernelHost::RecordPaths paths{sdi, {}, false, [asked, fileSystem, sdi](const std::string& path) {
            EXPECT_EQ(path, sdi);
            const bool room = ++*asked <= kPicturesWithRoom;
            return std::optional<KernelHost::DiskSpace>({room ? fileSystem.roomy : fileSystem.short_, fileSystem.total});
        }};
        testing::internal::CaptureStderr();
        ASSERT_NE(machine().recordOutput(0, paths), nullptr);
        for (int period = 0; period < 2 * kPicturesWithRoom; period++)
            runFramePeriod();
        std::string error;
        auto counts = machine().stopRecording(0, &error);
        const std::string said = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(counts.has_value());
        EXPECT_EQ((*counts)[0].pictures, uint64_t(kPicturesWithRoom));
        EXPECT_NE(error.find(std::string("below the ") + fileSystem.margin + " GiB kept free"), std::string::npos)
            << error;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_NE(said.find("box0-standard SDI: " + sdi), std::string::npos) << said;
        EXPECT_EQ(text(commandOutput("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                     "stream=nb_read_frames -of csv=p=0 " + sdi + " 2>&1")),
                  std::to_string(kPicturesWithRoom) + "\n");
    }
    clock.setAutoAdvance(true);
    ASSERT_TRUE(stopVelnorSDK());
}

}  // namespace

}  // namespace SdkTest
