// The playback SDK as a media program uses it, on the emulated box: modes, play, callbacks, refusals, two boxes.
#include "SdkFixture.h"

#include <IOKit/IOService.h>
#include <VideoOutputDriver/VideoOutputUserClientTypes.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>

namespace SdkTest {

TEST_F(SdkTest, EveryFunctionAnswersFalseOrNullWhileClosed)
{
    uint32_t value = 7;
    uint64_t tick = 7;
    bool starving = false;
    SDisplayModeVelnorSDK mode{};
    const std::vector<std::pair<const char*, std::function<bool()>>> calls = {
        {"close", [] { return closeVelnorSDK(); }},
        {"clock", [&] { return getClockTickVelnorSDK(&tick, &value); }},
        {"play", [] { return playAtVelnorSDK(0, true, false); }},
        {"stop", [] { return stopVelnorSDK(); }},
        {"frame", [&] { return addVideoFrameVelnorSDK(nullptr, 1920, 1080, 3840, &starving); }},
        {"audio", [&] { return addAudioSamplesVelnorSDK(nullptr, 1, &starving); }},
        {"max frames", [&] { return getMaxNumberOfVideoFramesVelnorSDK(&value); }},
        {"max samples", [&] { return getMaxNumberOfAudioSamplesVelnorSDK(&value); }},
        {"channels", [&] { return getNumberOfAudioChannels(&value); }},
        {"queued frames", [&] { return getNumberOfQueuedVideoFramesVelnorSDK(&value); }},
        {"queued samples", [&] { return getNumberOfQueuedAudioSamplesVelnorSDK(&value); }},
        {"modes", [&] { return getNumberOfDisplayModesVelnorSDK(&value); }},
        {"mode", [&] { return getDisplayModeVelnorSDK(0, &mode); }},
        {"set mode", [] { return setDisplayModeVelnorSDK(0); }},
        {"audio callback", [] { return registerForAudioCompletionVelnorSDK(&CallbackCounter::count, nullptr); }},
        {"video callback", [] { return registerForVideoCompletionVelnorSDK(&CallbackCounter::count, nullptr); }},
        {"clock callback", [] { return registerForFrameClockVelnorSDK(&CallbackCounter::count, nullptr); }},
    };
    for (const auto& [name, call] : calls)
        EXPECT_FALSE(call()) << name;
    EXPECT_EQ(getProductNameVelnorSDK(), nullptr);
    EXPECT_EQ(getSoftwareVersionVelnorSDK(), nullptr);
    EXPECT_EQ(value, 7u);
    EXPECT_EQ(tick, 7u);
}

TEST_F(SdkTest, ListsEveryModeOfTheBoxByNameSizeAndRate)
{
    ASSERT_TRUE(openVelnorSDKWithoutAudio());
    const std::string product = getProductNameVelnorSDK();
    EXPECT_FALSE(product.empty());
    EXPECT_NE(getSoftwareVersionVelnorSDK(), nullptr);
    uint32_t count = 0;
    ASSERT_TRUE(getNumberOfDisplayModesVelnorSDK(&count));
    ASSERT_GT(count, 0u);
    for (uint32_t index = 0; index < count; index++) {
        SDisplayModeVelnorSDK mode{};
        ASSERT_TRUE(getDisplayModeVelnorSDK(index, &mode));
        const std::string name = mode.name;
        // The standard whose text follows the product name, up to the format's text.
        int standard = 0;
        while (standard < kVideoStandardCount &&
               name.compare(product.size(), strlen(g_videoStandardToStringLookup[standard]),
                            g_videoStandardToStringLookup[standard]) != 0)
            standard++;
        ASSERT_LT(standard, kVideoStandardCount) << name;
        EXPECT_EQ(name.rfind(product + " - ", 0), 0u) << name;
        EXPECT_EQ(mode.width, g_widthLookUp[standard]) << name;
        EXPECT_EQ(mode.height, g_heightLookUp[standard]) << name;
        EXPECT_DOUBLE_EQ(mode.refreshRate, g_refreshRateLookUp[standard]) << name;
        EXPECT_EQ(mode.flag, name.ends_with(g_videoFormatToStringLookup[2]) ? 0u : 1u) << name;
    }
    const uint32_t mode1080i = modeIndex(" - 1080i 59.94", " YUV 8-bit");
    SDisplayModeVelnorSDK mode{};
    ASSERT_TRUE(getDisplayModeVelnorSDK(mode1080i, &mode));
    EXPECT_NEAR(mode.refreshRate, 29.97, 0.001);

    SDisplayModeVelnorSDK untouched{};
    memset(&untouched, 0x5A, sizeof(untouched));
    SDisplayModeVelnorSDK probe = untouched;
    EXPECT_FALSE(getDisplayModeVelnorSDK(count, &probe));
    EXPECT_EQ(memcmp(&probe, &untouched, sizeof(probe)), 0);
    EXPECT_FALSE(getDisplayModeVelnorSDK(0, nullptr));
    EXPECT_FALSE(setDisplayModeVelnorSDK(count));
}

// A product name as long as the registry may hold: every mode name is cut to 127 characters and terminated, and
// the mode it names is still set by its index.
TEST_F(SdkTest, ModeNamesLongerThanTheRecordAreCutTo127Characters)
{
    ASSERT_TRUE(openVelnorSDKWithoutAudio());
    const uint32_t index = modeIndex(" - 1080i 59.94", " YUV 8-bit");
    ASSERT_TRUE(closeVelnorSDK());
    // The cut falls inside the format's text.
    const std::string product = "Velnor HL40 " + std::string(98, 'x');
    findService("com_velnor_kdt_VideoOutputDriver")->setProperty("VelnorProductName", product.c_str());
    ASSERT_TRUE(openVelnorSDKWithoutAudio());
    ASSERT_EQ(getProductNameVelnorSDK(), product);
    SDisplayModeVelnorSDK mode{};
    memset(&mode, 0x5A, sizeof(mode));
    ASSERT_TRUE(getDisplayModeVelnorSDK(index, &mode));
    const std::string full = product + " - 1080i 59.94 YUV 8-bit";
    ASSERT_GT(full.size(), sizeof(mode.name));
    EXPECT_EQ(mode.name[sizeof(mode.name) - 1], '\0');
    EXPECT_EQ(std::string(mode.name), full.substr(0, sizeof(mode.name) - 1));
    EXPECT_EQ(mode.width, 1920u);
    EXPECT_EQ(mode.height, 1080u);
    setMode(index);
}

// The whole path a player takes: mode, callbacks, pre-roll, play at a tick, feed, stop.
TEST_F(SdkTest, PlaysFramesAndAudioAtTheirVerticalSyncsWithCallbacks)
{
    ASSERT_TRUE(openVelnorSDK());
    setMode(modeIndex(" - 1080i 59.94", " YUV 8-bit"));
    CallbackCounter audioDone, videoDone, frameClock;
    ASSERT_TRUE(registerForAudioCompletionVelnorSDK(&CallbackCounter::count, &audioDone));
    ASSERT_TRUE(registerForVideoCompletionVelnorSDK(&CallbackCounter::count, &videoDone));
    ASSERT_TRUE(registerForFrameClockVelnorSDK(&CallbackCounter::count, &frameClock));
    EXPECT_FALSE(registerForFrameClockVelnorSDK(nullptr, nullptr));
    uint32_t channels = 0;
    ASSERT_TRUE(getNumberOfAudioChannels(&channels));
    EXPECT_EQ(channels, 16u);

    clock.setAutoAdvance(false);
    feed();
    const uint32_t ticks = ticksPerFrame();
    ASSERT_GT(ticks, 0u);
    ASSERT_TRUE(playAtVelnorSDK(clockTick() + 4 * ticks, true, true));
    const int periods = 3 * 30;  // three seconds
    for (int period = 0; period < periods; period++)
        runFramePeriod();
    clock.setAutoAdvance(true);
    ASSERT_TRUE(stopVelnorSDK());
    clock.waitUntilIdle();

    // Every frame went out whole and in order, one after the other, from frame 0.
    const std::vector<uint32_t> played = framesPlayed(fieldTags[0]);
    ASSERT_GE(played.size(), size_t(periods - 8));
    for (size_t i = 0; i < played.size(); i++)
        ASSERT_EQ(played[i], i);
    const auto first = std::find(fieldTags[0].begin(), fieldTags[0].end(), frameTag(0));
    const auto last = std::find(fieldTags[0].begin(), fieldTags[0].end(), frameTag(played.back()));
    EXPECT_EQ(last - first, 2 * std::ptrdiff_t(played.size() - 1)) << "a field repeated or dropped";
    // The audio played the samples as they were fed, none lost.
    ASSERT_GT(playedSamples.size(), size_t(2) * 48000 * 16);
    for (size_t i = 0; i < playedSamples.size(); i++)
        ASSERT_EQ(playedSamples[i], int32_t(i)) << "sample " << i;

    EXPECT_GE(videoDone.calls.load(), int(played.size()));
    EXPECT_GT(audioDone.calls.load(), periods / 2);
    EXPECT_GE(frameClock.calls.load(), periods - 8);
    // No frame clock once stopped.
    const int clocksAtStop = frameClock.calls.load();
    clock.advance(Machine::kNanosPerSecond / 2);
    clock.waitUntilIdle();
    EXPECT_EQ(frameClock.calls.load(), clocksAtStop);
}

TEST_F(SdkTest, AnotherTaskIsRefusedTheBufferModeWhileTheSdkHoldsIt)
{
    ASSERT_TRUE(openVelnorSDKWithoutAudio());
    const uint32_t mode = modeIndex(" - 1080i 59.94", " YUV 8-bit");
    setMode(mode);
    IOUserClient* other = open(findService("com_velnor_kdt_VideoOutputDriver"), 0, makeTask(501, "other"));
    ASSERT_NE(other, nullptr);
    EXPECT_NE(call(other, 2, {0, 1}).result, kIOReturnSuccess);
    // Setting a mode again goes through a new connection, so the SDK itself is never refused.
    setMode(mode);
    ASSERT_TRUE(closeVelnorSDK());
    clock.waitUntilIdle();
    EXPECT_EQ(call(other, 2, {0, 1}).result, kIOReturnSuccess);
}

TEST_F(SdkTest, AudioIsRefusedWithoutTheAudioAccessAndASecondOpenCloses)
{
    ASSERT_TRUE(openVelnorSDKWithoutAudio());
    setMode(modeIndex(" - 1080i 59.94", " YUV 8-bit"));
    EXPECT_FALSE(playAtVelnorSDK(0, true, true));
    EXPECT_TRUE(playAtVelnorSDK(0, true, false));
    EXPECT_TRUE(stopVelnorSDK());
    // The audio access joins the open SDK; asked for again, the driver answers that it is taken and the SDK ends.
    ASSERT_TRUE(openVelnorSDK());
    EXPECT_FALSE(openVelnorSDK());
    EXPECT_EQ(getProductNameVelnorSDK(), nullptr);
    EXPECT_TRUE(openVelnorSDK());
}

TEST_F(SdkTest, OpensAndClosesAgainAndAgain)
{
    for (int round = 0; round < 20; round++) {
        ASSERT_TRUE(openVelnorSDKWithoutAudio()) << round;
        ASSERT_TRUE(closeVelnorSDK()) << round;
    }
}

// 23.98 material on a 1080i 59.94 output: the driver's 3:2 cadence counts from the frame number the SDK puts in
// each frame, so the fields each frame takes tell its number's parity (two fields for an even number, three for
// an odd one).
class PulldownSdkTest : public SdkTest {
protected:
    void SetUp() override
    {
        SdkTest::SetUp();
        withAudio = false;
        ASSERT_TRUE(openVelnorSDKWithoutAudio());
        IOUserClient* settings = open(findService("com_velnor_kdt_HL40UserSettingsDevice"));
        ASSERT_NE(settings, nullptr);
        constexpr uint32_t kSetPrimaryOutputChannelResolution = 11;
        constexpr uint64_t kOutputStandard1080i = 3;
        ASSERT_EQ(call(settings, kSetPrimaryOutputChannelResolution, {kOutputStandard1080i}).result, kIOReturnSuccess);
        setMode(modeIndex(" - 1080PsF 23.98", " YUV 8-bit"));
    }

    // Plays the frames fed from now on for a second, then stops: the fields each of its first frames took.
    std::vector<size_t> playAndCountFields()
    {
        const uint32_t first = framesAdded();
        clock.setAutoAdvance(false);
        feed();
        EXPECT_TRUE(playAtVelnorSDK(clockTick() + 4 * ticksPerFrame(), true, false));
        for (int period = 0; period < 24; period++)
            runFramePeriod();
        clock.setAutoAdvance(true);
        EXPECT_TRUE(stopVelnorSDK());
        std::vector<size_t> fields;
        for (uint32_t frame = first; frame < first + 6; frame++)
            fields.push_back(size_t(std::count(fieldTags[0].begin(), fieldTags[0].end(), frameTag(frame))));
        return fields;
    }
};

// A refused frame still takes its number: the next frame is number 1. A stop starts the count again from 0.
TEST_F(PulldownSdkTest, ARefusedFrameTakesItsNumberAndAStopCountsFromZeroAgain)
{
    EXPECT_EQ(playAndCountFields(), (std::vector<size_t>{2, 3, 2, 3, 2, 3}));

    std::vector<uint8_t> pixels(TaggedFrame::kRowBytes);
    bool starving = false;
    EXPECT_FALSE(addVideoFrameVelnorSDK(pixels.data(), TaggedFrame::kWidth, 0, TaggedFrame::kRowBytes, &starving));
    EXPECT_EQ(playAndCountFields(), (std::vector<size_t>{3, 2, 3, 2, 3, 2}));

    EXPECT_EQ(playAndCountFields(), (std::vector<size_t>{2, 3, 2, 3, 2, 3}));
}

class TwoBoxSdkTest : public SdkTest {
protected:
    std::string boxes() const override { return "standard,standard"; }
};

// Setting a mode of the second box moves the frames, clock, play and audio there.
TEST_F(TwoBoxSdkTest, AModeOfTheSecondBoxPlaysOnTheSecondBox)
{
    ASSERT_TRUE(openVelnorSDK());
    uint32_t count = 0;
    ASSERT_TRUE(getNumberOfDisplayModesVelnorSDK(&count));
    EXPECT_EQ(count % 2, 0u);
    setMode(modeIndex(" - 1080i 59.94", " YUV 8-bit", 1));
    watchedBoxes = 2;
    audioBox = 1;
    clock.setAutoAdvance(false);
    feed();
    ASSERT_TRUE(playAtVelnorSDK(clockTick() + 4 * ticksPerFrame(), true, true));
    for (int period = 0; period < 30; period++)
        runFramePeriod();
    clock.setAutoAdvance(true);
    ASSERT_TRUE(stopVelnorSDK());

    const std::vector<uint32_t> second = framesPlayed(fieldTags[1]);
    EXPECT_GE(second.size(), 20u);
    EXPECT_TRUE(framesPlayed(fieldTags[0]).empty());
    ASSERT_GT(playedSamples.size(), size_t(48000) * 16 / 2);
    for (size_t i = 0; i < playedSamples.size(); i++)
        ASSERT_EQ(playedSamples[i], int32_t(i)) << "sample " << i;
}

}  // namespace SdkTest

namespace SdkTest {

// Whether another program is granted the audio access of the `box`-th box's driver, which it then keeps.
class TwoBoxMoveTest : public TwoBoxSdkTest {
protected:
    bool audioGrantedToAnother(unsigned box)
    {
        IOUserClient* other = open(findService("com_velnor_kdt_VideoOutputDriver", box), 0, makeTask(510 + box));
        return other && call(other, kVideoOutputTakeAudioExclusiveAccess, {}, nullptr, 0, 1).scalars.at(0) != 0;
    }
};

// A move to a box whose audio another program holds is refused and changes nothing: the SDK stays on the first
// box with its mode and its audio, and plays there.
TEST_F(TwoBoxMoveTest, AMoveTheNewBoxRefusesLeavesTheSdkWhereItWas)
{
    ASSERT_TRUE(openVelnorSDK());
    setMode(modeIndex(" - 1080i 59.94", " YUV 8-bit", 0));
    IOUserClient* holder = open(findService("com_velnor_kdt_VideoOutputDriver", 1), 0, makeTask(501, "holder"));
    ASSERT_EQ(call(holder, kVideoOutputTakeAudioExclusiveAccess, {}, nullptr, 0, 1).scalars.at(0), 1u);
    EXPECT_FALSE(setDisplayModeVelnorSDK(modeIndex(" - 1080i 59.94", " YUV 8-bit", 1)));

    watchedBoxes = 2;
    clock.setAutoAdvance(false);
    feed();
    ASSERT_TRUE(playAtVelnorSDK(clockTick() + 4 * ticksPerFrame(), true, true));
    for (int period = 0; period < 20; period++)
        runFramePeriod();
    clock.setAutoAdvance(true);
    ASSERT_TRUE(stopVelnorSDK());
    EXPECT_GE(framesPlayed(fieldTags[0]).size(), 10u);
    EXPECT_TRUE(framesPlayed(fieldTags[1]).empty());
    ASSERT_GT(playedSamples.size(), size_t(48000) * 16 / 4);
    for (size_t i = 0; i < playedSamples.size(); i++)
        ASSERT_EQ(playedSamples[i], int32_t(i)) << "sample " << i;
    EXPECT_FALSE(audioGrantedToAnother(0));

    // Once the other program lets go, the move takes the second box's audio and gives back the first's.
    EXPECT_EQ(close(holder), kIOReturnSuccess);
    clock.waitUntilIdle();
    setMode(modeIndex(" - 1080i 59.94", " YUV 8-bit", 1));
    EXPECT_FALSE(audioGrantedToAnother(1));
    EXPECT_TRUE(audioGrantedToAnother(0));
}


// Frames of distinct rows: every field that leaves the main output carries the rows of its own parity of one frame,
// in order (the upper field rows 0, 2, 4, ...), a progressive output all rows, and the recording of the SDI
// connector is the frame row for row. 486p 29.97 frames go out as 486p 59.94 beside NTSC, which the SDI carries.
struct FieldCase {
    const char* name;
    const char* mode;
    int width, height;
};

class FieldSdkTest : public SdkTest, public testing::WithParamInterface<FieldCase> {
protected:
    void SetUp() override
    {
        SdkTest::SetUp();
        char folder[] = "/tmp/hl40-fields-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        m_folder = folder;
    }
    void TearDown() override
    {
        std::filesystem::remove_all(m_folder);
        SdkTest::TearDown();
    }
    // The row numbers each tagged picture of a recorded movie begins its rows with.
    std::vector<std::vector<uint32_t>> recordedRows(const std::string& movie)
    {
        const size_t rowBytes = size_t(frameWidth) * 2, pictureBytes = rowBytes * size_t(frameHeight);
        std::vector<std::vector<uint32_t>> pictures;
        FILE* pipe = popen(("ffmpeg -v error -i " + movie + " -map 0:v -c copy -f rawvideo -").c_str(), "r");
        if (!pipe)
            return pictures;
        std::vector<uint8_t> picture(pictureBytes);
        while (fread(picture.data(), 1, pictureBytes, pipe) == pictureBytes) {
            uint32_t tag = 0;
            memcpy(&tag, picture.data(), sizeof(tag));
            if ((tag & 0xFF000000) != frameTag(0))
                continue;
            std::vector<uint32_t>& rows = pictures.emplace_back(size_t(frameHeight));
            for (size_t row = 0; row < rows.size(); row++)
                memcpy(&rows[row], &picture[row * rowBytes + 4], sizeof(uint32_t));
        }
        pclose(pipe);
        return pictures;
    }

    std::string m_folder;
};

TEST_P(FieldSdkTest, EachFieldCarriesTheRowsOfItsOwnParityAndTheRecordingTheWholeFrame)
{
    withAudio = false;
    frameWidth = GetParam().width;
    frameHeight = GetParam().height;
    const std::string sdi = m_folder + "/sdi.mov";
    ASSERT_NE(machine().recordOutput(0, {sdi, {}}), nullptr);
    ASSERT_TRUE(openVelnorSDKWithoutAudio());
    setMode(modeIndex(GetParam().mode, " YUV 8-bit"));
    clock.setAutoAdvance(false);
    feed();
    ASSERT_TRUE(playAtVelnorSDK(clockTick() + 4 * ticksPerFrame(), true, false));
    for (int period = 0; period < 12; period++)
        runFramePeriod();
    ASSERT_TRUE(machine().stopRecording(0).has_value());
    clock.setAutoAdvance(true);
    ASSERT_TRUE(stopVelnorSDK());

    EXPECT_GE(framesPlayed(fieldTags[0]).size(), 6u);
    size_t checked = 0;
    for (const SeenField& seen : seenFields[0]) {
        if ((seen.tag & 0xFF000000) != frameTag(0))
            continue;
        const bool wholeFrame = seen.field < 0;
        ASSERT_EQ(seen.rows.size(), size_t(wholeFrame ? frameHeight : frameHeight / 2));
        for (size_t line = 0; line < seen.rows.size(); line++)
            ASSERT_EQ(seen.rows[line], wholeFrame ? line : uint32_t(seen.field) + 2 * line)
                << "line " << line << " of field " << seen.field << " of frame " << (seen.tag & 0xFFFFFF);
        checked++;
    }
    EXPECT_GE(checked, 6u);

    const std::vector<std::vector<uint32_t>> pictures = recordedRows(sdi);
    EXPECT_GE(pictures.size(), 6u);
    for (size_t picture = 0; picture < pictures.size(); picture++)
        for (size_t row = 0; row < pictures[picture].size(); row++)
            ASSERT_EQ(pictures[picture][row], row) << "picture " << picture;
}

INSTANTIATE_TEST_SUITE_P(Standards, FieldSdkTest,
                         testing::Values(FieldCase{"NTSC", " - NTSC YUV", 720, 486},
                                         FieldCase{"PAL", " - PAL YUV", 720, 576},
                                         FieldCase{"HD1080i5994", " - 1080i 59.94 YUV", 1920, 1080},
                                         FieldCase{"Progressive486", " - 486p 29.97 YUV", 720, 486}),
                         [](const testing::TestParamInfo<FieldCase>& info) { return std::string(info.param.name); });

}  // namespace SdkTest
