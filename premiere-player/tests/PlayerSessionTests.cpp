// The player in premiere-host sessions on the emulated box: the selectors' answers, what leaves the box (each
// picture of the pattern read back by its bar, the audio beside it), the warnings and records of the host.
#include "SessionFixture.h"

#include <PremiereHost/PlayerInterface.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>

namespace PlayerTest {

namespace {

// The word the box carries for a host sample (signed 24 bits in the upper 24).
int32_t boxWord(double sample)
{
    return int32_t(uint32_t(int32_t(sample * 8388608.0)) << 8);
}

std::string setUpSteps(const std::string& timeline)
{
    return timeline + "\nrender later\nstart-up\nnew-instance\nhas-audio\nview-parameters\ndisplay-parameters 10\n"
                      "activate\nrun 0.2\n";
}

TEST_F(PlayerSession, ASessionOfSelectorsAnswersAsTheTableSays)
{
    SessionLog log =
        run(setUpSteps("timeline pattern 720x480 30000/1001 frames=60 fields=2") +
            "plug-in-info\nplug-in-info 1\npixel-formats\ndevice-name\nparse-sequence\nreal-time-status\n"
            "preroll 0 30f 0\nplay\nrun 0.3\nget-position\nstop\nactivate 0\n76\n99\ndispose\nshut-down\n");
    ASSERT_EQ(log.status, 0) << log.text();
    const char* expected[] = {
        "answer 1 identity=\"AE5F2802-8ABD-4A51-AF9D-AFA287DE07F2\"",
        "answer 14 words=0x4d504547,0x0,0x4d504749,0x4,0x1,0x29f080,0x44c,0x0",
        "answer 14 words=0x0,0x0,0x4d504749,0x4,0x0,0x0,0x44c,0x0",
        "answer 67 width=720 height=480 count=2 formats=vuya,bgra",
        "answer 74 word12=0 word16=16 word20=1 name=\"Velnor HL40\"",
        "answer 80 time=-91445760000000000 next=0 status=0",
    };
    for (const char* line : expected)
        EXPECT_TRUE(log.has(line)) << line << "\n" << log.text();
    EXPECT_EQ(log.count("call "), log.count("call 1 -> 0") + log.count("call 2 -> 0") + log.count("call 4 -> 0") +
                                       log.count("call 5 -> 0") + log.count("call 10 -> 0") + log.count("call 12 -> 0") +
                                       log.count("call 14 -> 0") + log.count("call 14 -> 4") + log.count("call 21 -> 0") +
                                       log.count("call 55 -> 0") + log.count("call 57 -> 0") + log.count("call 60 -> 0") +
                                       log.count("call 62 -> 0") + log.count("call 67 -> 0") + log.count("call 69 -> 0") +
                                       log.count("call 74 -> 0") + log.count("call 76 -> 0") + log.count("call 79 -> 0") +
                                       log.count("call 80 -> 0") + log.count("call 99 -> 9"))
        << log.text();
    EXPECT_TRUE(log.has("call 14 -> 4"));
    EXPECT_TRUE(log.has("call 99 -> 9"));
    EXPECT_NE(log.first("answer 57 ").find("playing=1"), std::string::npos) << log.text();
    EXPECT_TRUE(log.has("host end frames=0 blocks=0 suites=0 segment-objects=0")) << log.text();
}

TEST_F(PlayerSession, WithoutABoxStartUpAnswers99)
{
    SessionLog log = run("start-up\nnew-instance\n", {"HL40_BOXES=none"});
    EXPECT_TRUE(log.has("call 1 -> 99")) << log.text();
    EXPECT_TRUE(log.has("host start-up refused: the session ends")) << log.text();
}

struct FormatCase {
    const char* what;
    const char* timeline;
    int width, rasterWidth, rasterHeight;
    double picturesPerSecond;
};

// Each standard: the mode chosen (the raster that left the box), every frame once and in order from the start
// frame in the colours the host made it, the stereo audio of the timeline beside its frame and the other 14
// channels silent.
TEST_F(PlayerSession, PlaysEveryFrameOnceInOrderInEachStandard)
{
    const FormatCase cases[] = {
        {"1080i59.94", "timeline pattern 1920x1080 30000/1001 frames=120 fields=1", 1920, 1920, 1080, 30000.0 / 1001},
        {"1080PsF 23.98", "timeline pattern 1920x1080 24000/1001 frames=120 fields=0", 1920, 1920, 1080, 24000.0 / 1001},
        {"720p59.94", "timeline pattern 1280x720 60000/1001 frames=200 fields=0", 1280, 1280, 720, 60000.0 / 1001},
        {"NTSC", "timeline pattern 720x480 30000/1001 frames=120 fields=2", 720, 720, 486, 30000.0 / 1001},
        {"PAL", "timeline pattern 720x576 25/1 frames=120 fields=1", 720, 720, 576, 25.0},
    };
    const int start = 10, seconds = 1;
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.what);
        SessionLog log = run(setUpSteps(c.timeline) + "preroll 0 max " + std::to_string(start) + "f\nplay\nrun " +
                             std::to_string(seconds) + "\nstop\nrun 0.2\nactivate 0\ndispose\nshut-down\n");
        ASSERT_EQ(log.status, 0) << log.text();
        RecordedOutput output = recorded(c.width, c.rasterWidth, c.rasterHeight, c.picturesPerSecond);
        size_t first = 0;
        int played = framesPlayedOnceAfter(output, start, &first);
        EXPECT_GE(played, int(c.picturesPerSecond * seconds) - 6) << log.text();
        // The pattern's background: Y 80 with a chroma that moves with the frame number.
        for (int k = 0; k < played; ++k) {
            const int frame = start + 1 + k;
            EXPECT_EQ(output.backgrounds[first + size_t(k)], (std::array<int, 3>{80, 96 + frame * 5 % 64, 160 - frame * 3 % 64}))
                << "frame " << frame;
        }
        // The audio of each played frame: channel 1 the tone, channel 2 the frame's number, the rest silent. In the
        // box's recorded output the sound runs one vertical sync ahead of its picture's time (the SDK starts both on
        // one frame boundary); each frame's sound is looked at a quarter of a frame into it.
        const double samplesPerPicture = 48000.0 / c.picturesPerSecond;
        // 720p has one vertical sync a frame; interlaced and segmented frames two.
        const double samplesPerSync = c.picturesPerSecond > 50 ? samplesPerPicture : samplesPerPicture / 2;
        int checked = 0;
        for (int k = 0; k < played; ++k) {
            size_t at = size_t((double(first + size_t(k)) + 0.25) * samplesPerPicture - samplesPerSync);
            if ((at + 1) * 16 > output.audio.size())
                break;
            const int32_t* frame = &output.audio[at * 16];
            EXPECT_EQ(frame[1], boxWord(((start + 1 + k) % 100) / 128.0)) << "picture " << first + size_t(k);
            for (int channel = 2; channel < 16; ++channel)
                EXPECT_EQ(frame[channel], 0) << channel;
            ++checked;
        }
        EXPECT_GT(checked, played / 2);
        int32_t peak = 0;
        for (size_t s = first * size_t(samplesPerPicture) * 16; s < output.audio.size(); s += 16)
            peak = std::max(peak, std::abs(output.audio[s]));
        EXPECT_NEAR(double(peak), double(boxWord(0.5)), double(boxWord(0.01)));
    }
}


const char* const kNTSC = "timeline pattern 720x480 30000/1001 frames=300 fields=2";
constexpr int kNTSCColumns = 65;  // the pattern's bar columns at 720 pixels
constexpr int64_t kNTSCTicksPerFrame = 8475667200;

int64_t answeredPosition(const SessionLog& log, size_t which = 0)
{
    size_t seen = 0;
    for (const std::string& line : log.lines)
        if (line.rfind("answer 57 position=", 0) == 0 && seen++ == which)
            return std::stoll(line.substr(strlen("answer 57 position=")));
    return -1;
}

std::string notify(const char* object)
{
    return std::string("exec " NOTIFICATION_POSTER " com.velnor.kdt.AvcCodecNotification ") + object + "\nrun 0.3\n";
}

TEST_F(PlayerSession, LoopsSpeedsAndAnswersThePosition)
{
    SessionLog loop = run(setUpSteps(kNTSC) + "preroll 0 20f 0 1\nplay\nrun 1.5\nstop\ndispose\nshut-down\n");
    ASSERT_EQ(loop.status, 0) << loop.text();
    RecordedOutput looped = recorded(720, 720, 486, 30000.0 / 1001);
    size_t first = 0;
    EXPECT_EQ(framesPlayedOnceAfter(looped, 0, &first), 19);  // 1 to 19, then the in point again
    ASSERT_LT(first + 19, looped.bars.size());
    EXPECT_EQ(looped.bars[first + 19], 0);
    EXPECT_EQ(looped.bars[first + 20], 1);

    SessionLog twice =
        run(setUpSteps(kNTSC) + "preroll 0 max 0 0 2.0\nplay\nrun 1\nget-position\nstop\ndispose\nshut-down\n");
    ASSERT_EQ(twice.status, 0) << twice.text();
    EXPECT_GE(framesPlayedOnceAfter(recorded(720, 720, 486, 30000.0 / 1001), 0, nullptr, 2), 20);
    // Whole frames at twice the rate: about 60 frames in a second, a few more queued ahead.
    int64_t position = answeredPosition(twice);
    EXPECT_EQ(position % kNTSCTicksPerFrame, 0);
    EXPECT_NEAR(double(position / kNTSCTicksPerFrame), 60.0, 12.0) << twice.text();
}

// Backwards from the out point (100) to the in point (50), at one and two frames a step: the pictures move down
// with the sound, and the play ends at the in point, or starts again at the out point when looping.
TEST_F(PlayerSession, ReversePlaysStayWithinTheRangeAndMoveWithTheSound)
{
    struct Case {
        int speed;
        bool loop;
        int played;  // frames after the out point's, each once and in order
        int after;   // the frame shown next: the in point's stays on, a loop shows the out point's again
    };
    const Case cases[] = {{-1, false, 50, 50}, {-2, false, 25, 50}, {-1, true, 49, 100}, {-2, true, 24, 100}};
    const int in = 50, out = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE("speed " + std::to_string(c.speed) + (c.loop ? ", looping" : ""));
        SessionLog log =
            run(setUpSteps(kNTSC) + "preroll " + std::to_string(in) + "f " + std::to_string(out) + "f " +
                std::to_string(out) + "f " + (c.loop ? "1 " : "0 ") + std::to_string(c.speed) +
                "\nplay\nrun 2\nget-position\nrun 0.3\nget-position\nstop\nrun 0.2\nactivate 0\ndispose\nshut-down\n");
        ASSERT_EQ(log.status, 0) << log.text();
        RecordedOutput output = recorded(720, 720, 486, 30000.0 / 1001);
        size_t first = 0;
        ASSERT_EQ(framesPlayedOnceAfter(output, out, &first, c.speed), c.played) << log.text();
        const size_t next = first + size_t(c.played);
        ASSERT_LT(next, output.bars.size());
        EXPECT_EQ(output.bars[next], c.after % kNTSCColumns);
        if (!c.loop) {
            EXPECT_EQ(lastBar(output), in % kNTSCColumns);
            EXPECT_NE(log.text().find("answer 57 position=" + std::to_string(in * kNTSCTicksPerFrame) + " playing=0"),
                      std::string::npos);
        }
        // Channel 2 carries the sound's frame (mod 100). Played backwards, the sound of a picture's time is the
        // frame before it; it may run up to a step ahead (one vertical sync, as forwards). Below the in point
        // there is none.
        const double samplesPerPicture = 48000.0 * 1001 / 30000;
        for (int k = 1; k + 1 < c.played; ++k) {
            const size_t at = size_t((double(first + size_t(k)) + 0.25) * samplesPerPicture - samplesPerPicture / 2);
            ASSERT_LT(at * 16 + 1, output.audio.size());
            const int heard = int(std::lround(double(output.audio[at * 16 + 1] >> 8) / 65536.0));
            const int shown = (out + c.speed * k) % 100;
            EXPECT_LE(std::abs(heard - (shown - 1)), std::abs(c.speed)) << "picture " << k << " shows " << shown;
        }
    }
}

TEST_F(PlayerSession, StopKeepsTheLastFrameStepsAddUpAndScrubbingShowsTheNewestPosition)
{
    std::string scrub = "enter-scrub\n";
    for (int frame = 41; frame <= 50; ++frame)
        scrub += "set-position " + std::to_string(frame) + "f\n";
    SessionLog log =
        run(setUpSteps(kNTSC) +
            "preroll 0 max 0\nplay\nrun 0.5\nstop\nrun 0.3\nget-position\nstep 1f\nstep 1f\nrun 0.3\nget-position\n" +
            scrub + "run 0.5\nleave-scrub\nrun 0.2\nget-position\ndispose\nshut-down\n");
    ASSERT_EQ(log.status, 0) << log.text();
    int64_t stopped = answeredPosition(log, 0), stepped = answeredPosition(log, 1), scrubbed = answeredPosition(log, 2);
    ASSERT_EQ(stopped % kNTSCTicksPerFrame, 0);
    EXPECT_EQ(stepped, stopped + 2 * kNTSCTicksPerFrame) << log.text();
    EXPECT_EQ(scrubbed, 50 * kNTSCTicksPerFrame) << log.text();
    RecordedOutput output = recorded(720, 720, 486, 30000.0 / 1001);
    EXPECT_EQ(lastBar(output), 50 % kNTSCColumns);
    // The stopped frame stayed on the output until the steps, then the stepped one.
    const int stoppedFrame = int(stopped / kNTSCTicksPerFrame);
    auto shown = [&](int frame) { return std::count(output.bars.begin(), output.bars.end(), frame % kNTSCColumns); };
    EXPECT_GE(shown(stoppedFrame), 6);
    EXPECT_GE(shown(stoppedFrame + 2), 6);
    // The scrub's audio reached the box: the sound of positions scrubbed over (as many as its ring takes at once).
    bool heard = false;
    for (size_t s = 1; s < output.audio.size() && !heard; s += 16)
        heard = output.audio[s] == boxWord(41 / 128.0);
    EXPECT_TRUE(heard);
    // Ten positions in one tick are rendered once, not ten times.
    auto scrubbing = std::find(log.lines.begin(), log.lines.end(), "call 63 -> 0");
    EXPECT_EQ(std::count_if(scrubbing, log.lines.end(), [](auto& l) { return l.rfind("render request ", 0) == 0; }), 1);
}

TEST_F(PlayerSession, ASlowHostsLateFramesAreReportedOnceAndMarkTheirSegment)
{
    // 50 ms a frame for a 33 ms period: frames come late at speed 1.0, each report throttled to one alert in 4 s.
    const std::string steps = setUpSteps(kNTSC) +
                              "render later delay=0.05\nparse-sequence\npreroll 0 max 0\nplay\nrun 2\n"
                              "dropped-frames\ndropped-frames\nreal-time-status 1f\nstop\ndispose\nshut-down\n";
    SessionLog slow = run(steps, {}, "alert \"OK\"\n");
    ASSERT_EQ(slow.status, 0) << slow.text();
    EXPECT_TRUE(slow.has("render drops-reported player=1 -> 0")) << slow.text();
    EXPECT_NE(slow.first("answer 80 ").find("status=1"), std::string::npos) << slow.text();

    // At twice the speed the same late frames are skipped without a report.
    std::string fast = steps;
    fast.replace(fast.find("preroll 0 max 0"), strlen("preroll 0 max 0"), "preroll 0 max 0 0 2.0");
    SessionLog twice = run(fast);
    ASSERT_EQ(twice.status, 0) << twice.text();
    EXPECT_FALSE(twice.has("render drops-reported player=1 -> 0")) << twice.text();
    EXPECT_NE(twice.first("answer 80 ").find("status=0"), std::string::npos) << twice.text();
}

// Renders that take three frame periods each, one after the other: the box starts late and the schedule falls behind.
// A play without a loop still ends on its out point, the frame it asks for last.
TEST_F(PlayerSession, ALateStartStillEndsThePlayAtItsOutPoint)
{
    const int out = 20;
    SessionLog log = run(setUpSteps(kNTSC) + "render later delay=0.1\npreroll 0 " + std::to_string(out) +
                             "f 0 0\nplay\nrun 4\nget-position\nrun 0.2\nget-position\nstop\ndispose\nshut-down\n",
                         {}, "alert \"OK\"\n");
    ASSERT_EQ(log.status, 0) << log.text();
    EXPECT_EQ(lastBar(recorded(720, 720, 486, 30000.0 / 1001)), out % kNTSCColumns) << log.text();
    EXPECT_NE(log.text().find("answer 57 position=" + std::to_string(out * kNTSCTicksPerFrame) + " playing=0"),
              std::string::npos)
        << log.text();
}

TEST_F(PlayerSession, TheSuppressionBoxEndsDropAlerts)
{
    const std::string slow = setUpSteps(kNTSC) +
                             "render later delay=0.05\npreroll 0 max 0\nplay\nrun 1\ndropped-frames\nstop\nrun 5\n"
                             "preroll 0 max 0\nplay\nrun 1\ndropped-frames\nstop\ndispose\nshut-down\n";
    SessionLog log = run(slow, {}, "press \"Do not show this message again\"\nalert \"OK\"\n");
    EXPECT_EQ(log.status, 0) << log.text();  // a second alert would wait for an answer that never comes
}

TEST_F(PlayerSession, ThePreferencesDialogStoresOnOKAndKeepsOnCancel)
{
    std::ofstream(path("prefs.bin"), std::ios::binary)
        << std::string("\x56\x4e\x4c\x56\0\0\0\0\x01\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 24);
    // The second dialog is waited for once the first has closed.
    const std::string script = "wait window \"Properties\"\ntype \"5\"\nkey tab\npress \"OK\"\nwait 1\n"
                               "wait window \"Properties\"\ntype \"9\"\nkey tab\npress \"Cancel\"\n";
    SessionLog log = run("timeline pattern 720x480 30000/1001\nprefs " + path("prefs.bin") +
                             "\nstart-up\nnew-instance\npreferences-dialog\nset-preferences null\nset-preferences "
                             "564e4c56" "01000000" "01000000" "01000000" "00000000" "07000000"
                             "\npreferences-dialog\ndispose\nshut-down\n",
                         {}, script);
    ASSERT_EQ(log.status, 0) << log.text();
    // OK: the creation's block (no drop reports) with the pre-roll typed; Cancel, and the refused blocks, change
    // nothing.
    const std::string stored = "host prefs stored 564e4c56" "00000000" "01000000" "00000000" "00000000" "05000000";
    EXPECT_EQ(log.count(stored), 2u) << log.text();
}

TEST_F(PlayerSession, AnotherProgramAskingForTheBoxClosesItUntilReleased)
{
    SessionLog log = run(setUpSteps(kNTSC) + "preroll 0 max 0\nplay\nrun 0.5\n" + notify("RequestingHardware") +
                         "preroll 0 max 0\nactivate\n" + notify("SomethingElse") + notify("ReleasedHardware") +
                         "set-position 100f\nrun 0.5\ndispose\nshut-down\n");
    ASSERT_EQ(log.status, 0) << log.text();
    EXPECT_TRUE(log.has("error kind=2 title=\"Velnor Warning!\" message=\"Device is busy encoding.\" -> 0")) << log.text();
    EXPECT_TRUE(log.has("call 62 -> 99")) << log.text();  // busy: activation refused
    // Reopened, the box shows the current frame again.
    EXPECT_EQ(lastBar(recorded(720, 720, 486, 30000.0 / 1001)), 100 % kNTSCColumns);
}

TEST_F(PlayerSession, FaultsMended)
{
    struct {
        const char* what;
        std::string steps;
    } const cases[] = {
        {"a preroll, then stop and step",
         "preroll 0 max 0\nplay\nrun 0.3\npreroll 0 max 0\nstop\nstep 1f\n" + notify("RequestingHardware")},
        {"disposal while active", "preroll 0 max 0\nplay\nrun 0.3\n"},
    };
    m_record = false;
    for (auto& c : cases) {
        SessionLog log = run(setUpSteps(kNTSC) + c.steps + "dispose\nshut-down\n");
        EXPECT_EQ(log.status, 0) << c.what << "\n" << log.text();
        EXPECT_TRUE(log.has("host end frames=0 blocks=0 suites=0 segment-objects=0")) << c.what << "\n" << log.text();
    }
    // Twenty times given up and taken back: the pools are whole, and a play still plays.
    m_record = true;
    std::string cycles;
    for (int i = 0; i < 20; ++i)
        cycles += notify("RequestingHardware") + notify("ReleasedHardware");
    SessionLog log = run(setUpSteps(kNTSC) + "preroll 0 max 0\nplay\nrun 0.3\n" + cycles +
                         "preroll 0 max 0 \nplay\nrun 1\nstop\ndispose\nshut-down\n");
    ASSERT_EQ(log.status, 0) << log.text();
    EXPECT_GE(framesPlayedOnceAfter(recorded(720, 720, 486, 30000.0 / 1001), 0), 24) << log.text();
}

// A playing instance asks for a frame on every tick; the host disposes of it as the editor does (its new requests
// refused, those pending answered as canceled), whether frames come at once, soon or slowly.
TEST_F(PlayerSession, DisposingAPlayingInstanceReturns)
{
    m_record = false;
    for (const char* mode : {"render now", "render later", "render later delay=0.05", "render later delay=2"}) {
        SCOPED_TRACE(mode);
        SessionLog log = run(setUpSteps(kNTSC) + mode + "\npreroll 0 max 0\nplay\nrun 0.5\ndispose\nshut-down\n");
        ASSERT_EQ(log.status, 0) << log.text();
        EXPECT_TRUE(log.has("host end frames=0 blocks=0 suites=0 segment-objects=0")) << log.text();
        auto disposed = std::find(log.lines.begin(), log.lines.end(), "call 12 -> 0");
        ASSERT_NE(disposed, log.lines.end());
        // Every pending request was answered before the instance went, and none came after it.
        auto fromQueue = [](const std::string& l) { return l.rfind("render ", 0) == 0; };
        EXPECT_EQ(std::count_if(disposed, log.lines.end(), fromQueue), 0) << log.text();
        size_t pending = 0, answered = log.count("render done ");
        for (const std::string& line : log.lines)
            pending += line.rfind("render request ", 0) == 0 && line.find("-> 0x10000") != std::string::npos;
        EXPECT_EQ(answered, pending);
    }
}

// Selectors the plug-in does not handle answer 9 with or without an instance; instance selectors without their
// record, or without an instance, are refused with 99 (no record to read); an activation without one deactivates.
TEST_F(PlayerSession, UnknownSelectorsAndMissingRecords)
{
    m_record = false;
    std::string steps = setUpSteps(kNTSC) + "bare 99\nbare 99 none\nbare 3 none\nbare 55 none\nbare 10 none\n";
    const int withRecords[] = {4, 5, 34, 49, 55, 57, 60, 61, 65, 67, 69, 74, 80, 84};
    for (int selector : withRecords)
        steps += "bare " + std::to_string(selector) + "\n";
    SessionLog log = run(steps + "bare 62\ndispose\nshut-down\n");
    ASSERT_EQ(log.status, 0) << log.text();
    EXPECT_EQ(log.count("call 99 -> 9"), 2u) << log.text();
    EXPECT_TRUE(log.has("call 3 -> 9")) << log.text();
    EXPECT_TRUE(log.has("call 10 -> 99")) << log.text();
    for (int selector : withRecords)
        EXPECT_TRUE(log.has("call " + std::to_string(selector) + " -> 99")) << selector << "\n" << log.text();
    EXPECT_EQ(log.count("call 55 -> 99"), 2u);
    EXPECT_TRUE(log.has("call 62 -> 0")) << log.text();
    EXPECT_TRUE(log.has("host end frames=0 blocks=0 suites=0 segment-objects=0")) << log.text();
}

TEST_F(PlayerSession, ABoxRemovedMidPlayLeavesEveryCallAnswered)
{
    SessionLog log = run(setUpSteps(kNTSC) +
                         "preroll 0 max 0\nplay\nrun 0.5\nremove 0\nrun 0.2\nget-position\nstop\n"
                         "preroll 0 max 0\nplay\nget-position\nactivate 0\ndispose\nshut-down\n");
    EXPECT_EQ(log.status, 0) << log.text();
    EXPECT_TRUE(log.has("host remove 0 -> ok")) << log.text();
    EXPECT_TRUE(log.has("call 2 -> 0")) << log.text();
}


struct Grab {
    int width = 640, height = 360;
    std::vector<uint8_t> rgb;
    const uint8_t* at(int x, int y) const { return &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3]; }
    int luma(int x, int y) const { return (at(x, y)[0] + at(x, y)[1] + at(x, y)[2]) / 3; }
};

Grab readGrab(const std::string& file)
{
    Grab grab;
    FILE* pipe = popen(("ffmpeg -v error -i " + file + " -f rawvideo -pix_fmt rgb24 -").c_str(), "r");
    uint8_t chunk[65536];
    for (size_t got; pipe && (got = fread(chunk, 1, sizeof chunk, pipe)) > 0;)
        grab.rgb.insert(grab.rgb.end(), chunk, chunk + got);
    if (pipe)
        pclose(pipe);
    grab.rgb.resize(size_t(grab.width) * size_t(grab.height) * 3);
    return grab;
}

// The preview in the host's monitor: the whole frame, then its middle half zoomed to fill the view (rectangles
// that are empty or inverted change nothing), with the safe-title frame at 90 % of the half-width.
TEST_F(PlayerSession, ThePreviewShowsThePartOfTheFrameTheViewRectangleNames)
{
    SessionLog log = run(setUpSteps("timeline pattern 1280x720 60000/1001 frames=60 fields=0") +
                         "set-position 12f\nrun 0.3\ngrab " + path("whole.png") +
                         "\nview-rectangle 0.25 0.25 0.75 0.75\nview-rectangle 0.5 0.5 0.5 0.5\n"
                         "view-rectangle 0.8 0 0.2 1\nupdate\nrun 0.3\ngrab " +
                         path("middle.png") + "\nview-rectangle 0 0 1 1\nsafe-area 1 10 10 0 0 0\nrun 0.3\ngrab " +
                         path("safe.png") + "\ndispose\nshut-down\n");
    ASSERT_EQ(log.status, 0) << log.text();
    Grab whole = readGrab(path("whole.png")), middle = readGrab(path("middle.png")), safe = readGrab(path("safe.png"));
    // The frame's number sits in a black box at its top-left corner: in the whole frame, not in the middle half.
    EXPECT_LT(whole.luma(8, 8), 40);
    EXPECT_GT(middle.luma(8, 8), 50);
    // Frame 12's bar (column 12 of 64, lower half) lies left of the middle half: at 12/64 of the whole view.
    EXPECT_GT(whole.luma(int(640 * 12.5 / 64), 300), whole.luma(320, 300) + 40);
    // The centre is the same picture at both zooms.
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(whole.at(320, 100)[c], middle.at(320, 100)[c], 12);
    // The safe-title frame: a light line at 90 % of the half-width on the right, over the pattern.
    int brightest = 0;
    for (int x = 600; x <= 614; ++x)
        brightest = std::max(brightest, safe.luma(x, 120));
    EXPECT_GT(brightest, whole.luma(607, 120) + 50);
}


// A 4:3 timeline (720 x 480 at a pixel aspect of 10/11) in the 16:9 monitor: the whole frame, 491 of the 640
// columns wide and centred, with the view's own white at both sides.
TEST_F(PlayerSession, AFourByThreeTimelineIsPillarboxedInTheMonitor)
{
    m_record = false;
    SessionLog log = run(setUpSteps("timeline pattern 720x480 30000/1001 frames=60 fields=2 par=10/11") +
                         "set-position 12f\nrun 0.3\ngrab " + path("monitor.png") + "\ndispose\nshut-down\n");
    ASSERT_EQ(log.status, 0) << log.text();
    Grab monitor = readGrab(path("monitor.png"));
    for (int x : {10, 70, 570, 630})
        EXPECT_GT(monitor.luma(x, 180), 200) << x;
    EXPECT_LT(monitor.luma(320, 100), 150);
    // The frame's number box at the frame's own top-left corner, right of the bar.
    EXPECT_LT(monitor.luma(84, 8), 40);
    EXPECT_GT(monitor.luma(8, 8), 200);
}

// A compositor over a clip over a media node of the size and speed given; the top node's number.
std::string clipTree(int first, int width, int height, const char* speed, const std::string& extra = {})
{
    const std::string media = std::to_string(first), clip = std::to_string(first + 1), top = std::to_string(first + 2);
    return "node " + media + " RenderableNodeMediaImpl MediaNode::StreamFrameWidth=" + std::to_string(width) +
           " MediaNode::StreamFrameHeight=" + std::to_string(height) + " MediaNode::ClipSpeed=" + speed +
           " MediaNode::MediaIsOffline=0 " + extra + "\nnode " + clip + " RenderableNodeClipImpl\nnode " + top +
           " RenderableNodeCompositorImpl\ninput " + clip + " " + media + "\ninput " + top + " " + clip + "\n";
}

// Each kind of segment's real-time status (0 plays in real time, 1 needs rendering, 2 fits no mode of the box)
// and where the next answer starts.
TEST_F(PlayerSession, RealTimeStatusOfEachKindOfSegment)
{
    struct {
        const char* what;
        std::string tree;  // nodes whose top is node <base + 2>, unless `top` says otherwise
        int top;
        uint32_t status;
    } const segments[] = {
        {"a clip at speed 1.005", clipTree(10, 1920, 1080, "1.005"), 12, 0},
        {"a clip at speed 1.02", clipTree(20, 1920, 1080, "1.02"), 22, 1},
        {"a transition", clipTree(30, 1920, 1080, "1.0") + "node 33 RenderableNodeTransitionImpl\nnode 34 "
                         "RenderableNodeCompositorImpl\ninput 33 31\ninput 34 33\n", 34, 1},
        {"1440-wide media", clipTree(40, 1440, 1080, "1.0"), 42, 0},
        {"1280-wide media", clipTree(50, 1280, 1080, "1.0"), 52, 0},
        {"720 x 576 media", clipTree(60, 720, 576, "1.0"), 62, 2},
        {"multicam without a selected track", "node 70 RenderableNodeMulticamImpl\n", 70, 2},
        {"a nested sequence with a speed change", clipTree(80, 1920, 1080, "1.0", "MediaNode::NestedSequenceTimelineID=2") +
                                                      clipTree(85, 1920, 1080, "1.5") + "segment 2 0 10f nested-a 87\n", 82, 1},
        {"a sequence nested in itself", clipTree(90, 1920, 1080, "1.0", "MediaNode::NestedSequenceTimelineID=3") +
                                            "segment 3 0 10f self 92\n", 92, 1},
        {"a clip with an effect", clipTree(100, 1920, 1080, "1.0") + "node 103 AE.ADBE.Blur\noperator 101 103\n", 102, 1},
    };
    std::string steps = "timeline pattern 1920x1080 30000/1001 frames=300 fields=1\n";
    for (size_t i = 0; i < std::size(segments); ++i)
        steps += segments[i].tree + "segment 1 " + std::to_string(i * 10) + "f " + std::to_string(i * 10 + 10) + "f seg-" +
                 std::to_string(i) + " " + std::to_string(segments[i].top) + "\n";
    steps += "start-up\nnew-instance\nactivate\nparse-sequence\n";
    for (size_t i = 0; i < std::size(segments); ++i)
        steps += "real-time-status " + std::to_string(i * 10) + "f\n";
    steps += "real-time-status min\nreal-time-status 999f\ndispose\nshut-down\n";
    SessionLog log = run(steps);
    ASSERT_EQ(log.status, 0) << log.text();
    std::vector<std::string> answers;
    for (const std::string& line : log.lines)
        if (line.rfind("answer 80 ", 0) == 0)
            answers.push_back(line);
    ASSERT_EQ(answers.size(), std::size(segments) + 2) << log.text();
    for (size_t i = 0; i < std::size(segments); ++i) {
        const std::string expected = "next=" + std::to_string(int64_t(i * 10 + 10) * 1001 * 254016000000 / 30000) +
                                     " status=" + std::to_string(segments[i].status);
        EXPECT_NE(answers[i].find(expected), std::string::npos) << segments[i].what << ": " << answers[i];
    }
    EXPECT_NE(answers[std::size(segments)].find("next=0 status=0"), std::string::npos) << answers.back();
    EXPECT_NE(answers.back().find("next=91445760000000000 status=0"), std::string::npos) << answers.back();
    EXPECT_TRUE(log.has("host end frames=0 blocks=0 suites=0 segment-objects=0")) << log.text();
}

TEST_F(PlayerSession, AnEmptyTimelineIsRealTimeEverywhere)
{
    SessionLog log = run("timeline pattern 1920x1080 30000/1001\n" + clipTree(10, 1920, 1080, "1.0") +
                         "segment 7 0 10f elsewhere 12\nstart-up\nnew-instance\nparse-sequence\n"
                         "real-time-status 0\nreal-time-status min\ndispose\nshut-down\n");
    ASSERT_EQ(log.status, 0) << log.text();
    EXPECT_EQ(log.count("answer 80 time=0 next=91445760000000000 status=0"), 1u) << log.text();
    EXPECT_EQ(log.count("answer 80 time=-91445760000000000 next=91445760000000000 status=0"), 1u) << log.text();
}


// 1080i59.94 for HL40_PLAYER_SOAK_SECONDS of machine time (5 unless set: CI's share of the hour): no frame late (no drop reported, the
// played segment still real time), the position on whole frames where the time says, and the pools whole
// afterwards (a second play still plays every frame). Not recorded: an hour of 1080 pictures fills a disk.
TEST_F(PlayerSession, Soak)
{
    m_record = false;
    const char* set = getenv("HL40_PLAYER_SOAK_SECONDS");
    const int seconds = set ? atoi(set) : 5;
    const int64_t ticksPerFrame = 8475667200;
    const std::string timeline = "timeline pattern 1920x1080 30000/1001 fields=1 frames=" + std::to_string(seconds * 30 + 600);
    SessionLog log =
        run(setUpSteps(timeline) + "parse-sequence\npreroll 0 max 0\nplay\nrun " + std::to_string(seconds) +
            "\nget-position\ndropped-frames\nreal-time-status 0\nstop\nrun 0.3\npreroll 0 max 0\nplay\n"
            "run 1\nget-position\nstop\nrun 0.3\nactivate 0\ndispose\nshut-down\n");
    ASSERT_EQ(log.status, 0) << log.text();
    int64_t position = answeredPosition(log);
    EXPECT_EQ(position % ticksPerFrame, 0);
    // Frames handed to the box run a few ahead of what it shows.
    EXPECT_NEAR(double(position / ticksPerFrame), seconds * 30000.0 / 1001, 8.0);
    EXPECT_FALSE(log.has("render drops-reported player=1 -> 0")) << log.text();
    EXPECT_NE(log.first("answer 80 ").find("status=0"), std::string::npos) << log.text();
    EXPECT_NEAR(double(answeredPosition(log, 1) / ticksPerFrame), 30.0, 8.0) << log.text();
}


// The pictures' frames with each run of repeats as one, pictures without a frame (black, woven) left out.
std::vector<int> framesInTurn(const std::vector<int>& bars)
{
    std::vector<int> frames;
    for (int bar : bars)
        if (bar >= 0 && (frames.empty() || frames.back() != bar))
            frames.push_back(bar);
    return frames;
}

struct MovieCase {
    const char* what;
    int width, height;
    const char* rate;
    int fields;
    int rasterHeight;
    double picturesPerSecond;
};

// Timelines of movie files whose pictures are numbered, at every rate the box plays: each frame put on the output
// in turn, then a play from the first to the last frame, show every picture once and in order, the first and the
// last included. The frame at the out point is asked for once.
TEST_F(PlayerSession, MovieTimelinesShowEveryPictureOnceAtEveryRate)
{
    const MovieCase cases[] = {
        {"1080PsF 23.98", 1920, 1080, "24000/1001", 0, 1080, 24000.0 / 1001},
        {"1080PsF 24", 1920, 1080, "24", 0, 1080, 24.0},
        {"1080i50", 1920, 1080, "25", 1, 1080, 25.0},
        {"1080i59.94", 1920, 1080, "30000/1001", 1, 1080, 30000.0 / 1001},
        {"1080i60", 1920, 1080, "30", 1, 1080, 30.0},
        {"720p50", 1280, 720, "50", 0, 720, 50.0},
        {"720p59.94", 1280, 720, "60000/1001", 0, 720, 60000.0 / 1001},
        {"NTSC", 720, 480, "30000/1001", 2, 486, 30000.0 / 1001},
        {"PAL", 720, 576, "25", 1, 576, 25.0},
    };
    const int frames = 12;
    for (const MovieCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string movie = path("numbered.mov");
        ASSERT_TRUE(makeNumberedMovie(movie, c.width, c.height, c.rate, frames));
        std::string steps = setUpSteps("timeline movie " + movie + " fields=" + std::to_string(c.fields) + " audio=0");
        for (int n = 0; n < frames; ++n)
            steps += "put-frame " + std::to_string(n) + "f\nrun 0.1\n";
        steps += "preroll 0 " + std::to_string(frames - 1) + "f 0\nplay\nrun " +
                 std::to_string(frames / c.picturesPerSecond + 0.5) +
                 "\nget-position\nstop\nrun 0.2\nactivate 0\ndispose\nshut-down\n";
        SessionLog log = run(steps);
        ASSERT_EQ(log.status, 0) << log.text();
        RecordedOutput output = recorded(c.width, c.width, c.rasterHeight, c.picturesPerSecond);
        std::vector<int> expected;
        for (int pass = 0; pass < 2; ++pass)
            for (int n = 0; n < frames; ++n)
                expected.push_back(n);
        EXPECT_EQ(framesInTurn(output.bars), expected) << log.text();
        // In the play each frame between the first and the last is one picture.
        size_t first = 0;
        EXPECT_EQ(framesPlayedOnceAfter(output, 0, &first), frames - 1);
        EXPECT_GT(first, size_t(frames));
        // The last frame was asked for once; the play reported its end and was stopped there.
        const int64_t ticksPerFrame = std::llround(double(kPlayerTicksPerSecond) / c.picturesPerSecond);
        EXPECT_EQ(log.count("render request player=1 time=" + std::to_string(ticksPerFrame * (frames - 1)) + " "), 1u)
            << log.text();
        EXPECT_EQ(answeredPosition(log), ticksPerFrame * (frames - 1)) << log.text();
    }
}

// Through kernelhostd: given up at "RequestingHardware", the box plays for another SDK program, and comes back.
TEST_F(PlayerSession, ThroughTheDaemonAnotherProgramPlaysWhileTheBoxIsGivenUp)
{
    m_record = false;
    ASSERT_TRUE(startDaemon());
    SessionLog log = run(setUpSteps(kNTSC) + "preroll 0 max 0\nplay\nrun 0.5\n" + notify("RequestingHardware") +
                             "exec " DLOPEN_PLAYER " " VELNOR_SDK " 10\n" + notify("ReleasedHardware") +
                             "run 0.3\npreroll 0 max 0\nplay\nrun 0.5\nget-position\nstop\ndispose\nshut-down\n",
                         {"HL40_KERNEL_HOST_SOCKET=" + path("socket")}, {}, false);
    ASSERT_EQ(log.status, 0) << log.text();
    EXPECT_TRUE(log.has("host exec " DLOPEN_PLAYER " -> 0")) << log.text();
    EXPECT_GT(answeredPosition(log), 0) << log.text();
    EXPECT_EQ(log.count("error kind="), 0u) << log.text();
}


// Through kernelhostd: while another SDK program holds the box, a preroll warns "Device is busy."; once it is done
// and the host activates again, the box plays.
TEST_F(PlayerSession, ThroughTheDaemonABoxHeldByAnotherProgramIsBusy)
{
    m_record = false;
    ASSERT_TRUE(startDaemon());
    // The shell leaves the other program playing two seconds of frames in the background; its first line (the product
    // name, once it opened the box; it plays half a second later) and "ended" tell when it holds the box and when it
    // let go.
    const std::string held = path("held.txt");
    const std::string holder = "exec /bin/sh -c \"(stdbuf -oL " DLOPEN_PLAYER " " VELNOR_SDK " 60; echo ended) > " + held +
                               " 2>&1 &\"\n";
    auto waitFor = [&](const std::string& test) {
        return "exec /usr/bin/timeout " + std::to_string(30 * HL40_TIMEOUT_SCALE) + " /bin/sh -c \"until " + test + "; do sleep 0.01; done\"\n";
    };
    SessionLog log =
        run(setUpSteps(kNTSC) + "activate 0\n" + holder + waitFor("[ -s " + held + " ]") +
                "run 0.5\npreroll 0 max 0\n" + waitFor("grep -q ended " + held) +
                "activate 0\nactivate\npreroll 0 max 0\nplay\nrun 0.5\nget-position\nstop\ndispose\nshut-down\n",
            {"HL40_KERNEL_HOST_SOCKET=" + path("socket")}, {}, false);
    ASSERT_EQ(log.status, 0) << log.text();
    EXPECT_EQ(log.count("error kind=2 title=\"Velnor Warning!\" message=\"Device is busy.\" -> 0"), 1u) << log.text();
    EXPECT_GT(answeredPosition(log), 0) << log.text();
}

}  // namespace

}  // namespace PlayerTest
