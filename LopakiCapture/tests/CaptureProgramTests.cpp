// The capture program on the emulated box, driven as a person would: its window built, inputs listed, an input
// chosen, a recording started and stopped with the record button. The box's SDI input carries numbered pictures
// with a running timecode; the movie is read back by FFmpeg, frame numbers checked one by one.
#include "CaptureTestSupport.h"
#include "FrameGrabWriter.h"
#include "ShowError.h"
#include "VlnOpenGLView.h"
#include "VlnSGController.h"
#include "VlnSGVideoChan.h"
#include "VolumeControlTransformer.h"

#include <AppKit/TerminationSignals.h>
#include <AudioDevice/AudioDevice.h>
#include <CoreFoundation/HL40Bundle.h>
#include <CoreFoundation/HL40Preferences.h>
#include <Emulator/Box.h>
#include <Emulator/MovingInput.h>
#include <Emulator/Pixels.h>
#include <Hl40Testing/ProgramTest.h>
#include <IOKit/IOWorkLoop.h>
#include <Person.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

using namespace CaptureTest;

namespace {

enum : uint32_t { kSetVideoInputSource = 19, kSetVideoInputResolution = 23 };
constexpr uint64_t kSourceSdi = 3, kInputStandardAsCaptured = 0;
constexpr int k1080i5994 = 6;
// 10:00:00;00 in 29.97 drop-frame timecode, as a frame count.
constexpr uint64_t kTimecodeStart = 10 * 107892;

// Drop-frame timecode text of frame n at 30 (or 60) frames a second, as FFmpeg writes it.
std::string dropFrameTimecode(uint64_t frame, int rate = 30)
{
    uint32_t word = Emulator::MovingInput::timecode(frame, rate, true)[0];
    auto field = [word](int units, int tens, int tensBits) {
        return int((word >> units) & 0xF) + 10 * int((word >> tens) & ((1u << tensBits) - 1));
    };
    const int frames = rate > 30 ? 2 * field(0, 4, 2) + ((word & Emulator::MovingInput::kSecondOfPair) ? 1 : 0)
                                 : field(0, 4, 2);
    char text[16];
    snprintf(text, sizeof text, "%02d:%02d:%02d;%02d", field(20, 24, 2), field(13, 17, 3), field(6, 10, 3), frames);
    return text;
}

// The input's audio sample k of channel c: a 24-bit value in the upper bytes.
int32_t sampleValue(uint64_t k, int c)
{
    return int32_t(uint32_t((k * 37 + uint64_t(c) * 100003) & 0xFFFFFF) << 8);
}

// The place k of the input's sample of the first channel (37 is invertible modulo 2^24).
uint64_t inputPlace(int32_t firstChannel)
{
    static const uint64_t inverse = [] {
        for (uint64_t candidate = 1;; candidate += 2)
            if (candidate * 37 % (1u << 24) == 1)
                return candidate;
    }();
    return (uint64_t(uint32_t(firstChannel) >> 8) * inverse) % (1u << 24);
}

// The input frame that sample k came with: 8,008 samples every five frames of 29.97.
double inputFrameOf(uint64_t k)
{
    return double(k) * 5 / 8008;
}

class CaptureProgram : public Hl40Testing::ProgramTest {
protected:
    std::string boxes() const override { return "standard"; }

    static void SetUpTestSuite()
    {
        ProgramTest::SetUpTestSuite();
        setenv("HL40_BUNDLE_PATH_QUICKTIME", HL40_CAPTURE_COMPONENTS, 1);
        HL40BundleSetMainBundlePath(HL40_CAPTURE_BUNDLE);  // its Info.plist names the default codec
    }

    void SetUp() override
    {
        ProgramTest::SetUp();
        HL40PreferencesSetRoot(root.path().c_str());
        setShowErrorObserver([this](const std::string& text) { alerts.push_back(text); });
        ASSERT_EQ(noErr, EnterMovies());
        run(Machine::kNanosPerSecond / 2);
    }

    void TearDown() override
    {
        setShowErrorObserver(nullptr);
        HL40PreferencesSetRoot(nullptr);
        ProgramTest::TearDown();
    }

    // Numbered pictures of the standard on the SDI input, chosen as the capture source; with `audio`, 16 channels
    // of known samples with each frame (sampleValue); with `timecode`, frame n carries the drop-frame timecode of
    // kTimecodeStart + n.
    void feedSdi(int standard, bool audio = false, bool timecode = false, int width = 1920, int height = 1080,
        int timecodeRate = 30)
    {
        const Emulator::PictureSource pictures = Emulator::MovingInput(width, height).source();
        Emulator::ExtrasSource extras;
        if (audio || timecode)
            extras = [audio, timecode, timecodeRate](uint64_t frame) {
                Emulator::InputFrameExtras withAudio;
                if (timecode)
                    withAudio.timecode = Emulator::MovingInput::timecode(
                        kTimecodeStart * uint64_t(timecodeRate / 30) + frame, timecodeRate, true);
                if (!audio)
                    return withAudio;
                // 8,008 samples every five frames of 29.97: 1,602, 1,601, 1,602, 1,601, 1,602.
                uint64_t first = frame / 5 * 8008 + (frame % 5) * 1601 + (frame % 5 + 1) / 2;
                uint32_t count = frame % 5 % 2 ? 1601 : 1602;
                for (uint64_t k = first; k < first + count; ++k)
                    for (int c = 0; c < 16; ++c)
                        withAudio.audio.push_back(sampleValue(k, c));
                return withAudio;
            };
        box().connectInput(Emulator::VideoInput::Sdi, standard, pictures, extras);
        const io_connect_t settings = openConnection(serviceOf("com_velnor_kdt_HL40UserSettingsDevice"));
        EXPECT_EQ(kIOReturnSuccess, scalarCall(settings, kSetVideoInputSource, {kSourceSdi}));
        EXPECT_EQ(kIOReturnSuccess, scalarCall(settings, kSetVideoInputResolution, {kInputStandardAsCaptured}));
        closeConnection(settings);
        run(Machine::kNanosPerSecond / 4);
    }

    void storeSetting(const char* key, id value)
    {
        PreferencesController::userDefaults()->setObject(value, NSString::string(key));
        PreferencesController::userDefaults()->synchronize();
    }

    // The next recording of a test's loop: its movie's name, whether lost frames are reported, and no alert of the
    // recording before it. Returns the name.
    std::string nextRecording(const std::string& movieName, bool reported)
    {
        storeSetting("movieName", NSString::string(movieName));
        storeSetting("reportDroppedFrames", NSNumber::numberWithBool(reported));
        alerts.clear();
        return movieName;
    }

    // The program's main run loop for a while of machine time, the box running beside it.
    void runProgram(double seconds)
    {
        runProgramUntil([] { return false; }, seconds);
    }

    // Runs the program until `done` holds, for at most `seconds` of machine time; whether it came to hold. What
    // reaches the program from outside the machine (a signal's reading thread) takes host time the clock runs on
    // without.
    bool runProgramUntil(const std::function<bool()>& done, double seconds)
    {
        bool held = false;
        withTimeRunning([&] {
            Machine::Time end = clock.now() + Machine::Time(seconds * double(Machine::kNanosPerSecond));
            while (!(held = done()) && clock.now() < end)
                NSRunLoop::currentRunLoop()->runMode(NSDefaultRunLoopMode, NSDate::dateWithTimeIntervalSinceNow(0.05));
        });
        return held;
    }

    // Starts the program as NSApplicationMain would, its window in front.
    void launch(VlnSGController& controller)
    {
        withTimeRunning([&] { controller.applicationDidFinishLaunching(NSApplication::sharedApplication()); });
    }

    long inputNamed(VlnSGController& controller, const std::string& part)
    {
        const std::vector<VlnInput>& inputs = controller.sequenceGrabber()->getAllAvailableInputs();
        for (size_t i = 0; i < inputs.size(); ++i)
            if (inputs[i].getInputName().find(part) != std::string::npos)
                return long(i);
        return -1;
    }

    // Launched, the input chosen from the menu and previewed for a moment.
    void startOn(VlnSGController& controller, const std::string& inputName)
    {
        launch(controller);
        long input = inputNamed(controller, inputName);
        ASSERT_GE(input, 0) << inputName;
        controller.inputButton()->selectItemAtIndex(input);
        withTimeRunning([&] { controller.selectInput(controller.inputButton()); });
        runProgram(0.5);
    }

    // Launched on the 1080i 59.94 input, and recording.
    void startRecording(VlnSGController& controller)
    {
        startOn(controller, "1080i 59.94 YUV 8-bit");
        press(controller, controller.recordStopButton());
    }

    // Quits as the application does: the grabber and its channels closed, the box's connections let go.
    void quit(VlnSGController& controller)
    {
        withTimeRunning([&] { controller.applicationWillTerminate(nullptr); });
        run(Machine::kNanosPerSecond / 4);
    }

    void press(VlnSGController& controller, NSButton* button)
    {
        withTimeRunning([&] { controller.recordStop(button); });
    }

    std::vector<std::string> expectedAlerts(std::initializer_list<const char*> keys)
    {
        std::vector<std::string> texts;
        for (const char* key : keys)
            texts.push_back(alertText(key)->UTF8String());
        return texts;
    }

    std::string alertAbout(const char* key, const std::string& path)
    {
        return std::string(alertText(key)->UTF8String()) + "\n" + path;
    }

    // Records for `seconds` of machine time (0: Stop at once after Record) with the record button.
    void recordFor(VlnSGController& controller, double seconds)
    {
        press(controller, controller.recordStopButton());
        if (seconds > 0)
            runProgram(seconds);
        press(controller, controller.recordStopButton());
    }

    // The board's interrupts wait for its work loop while four frame periods pass.
    void keepTheBoardBusy()
    {
        IOService* driver = findService("com_velnor_kdt_VideoInputDriver");
        ASSERT_NE(nullptr, driver);
        driver->getWorkLoop()->runInGate([&] { run(4 * Machine::kNanosPerSecond * 1001 / 30000); });
    }

    // The board's work loop held by another thread for `seconds` of machine time: no frame reaches the program
    // meanwhile, as when the input path stalls, while the program's own loop runs.
    void stallTheBoard(double seconds)
    {
        IOService* driver = findService("com_velnor_kdt_VideoInputDriver");
        ASSERT_NE(nullptr, driver);
        Machine::Time stall = Machine::Time(seconds * double(Machine::kNanosPerSecond));
        driver->getWorkLoop()->runInGate([stall] { Machine::sleepFor(stall); });
    }

    // The movie's pictures last as long as the program said it recorded, within a frame (29.97).
    static void expectRecordedLength(size_t pictures, double recordedSeconds)
    {
        EXPECT_NEAR(double(pictures) * 1001 / 30000, recordedSeconds, 1001.0 / 30000);
    }

    // The movie at `path` read back whole: at least `minimum` frames, each the input's next one from the first,
    // the sound track when `sound`, at most one written frame hidden by the end edit, and as long as the program
    // said it recorded, within a frame (29.97).
    void expectWholeMovie(const std::string& path, size_t minimum, bool sound, const VlnSGController& controller)
    {
        ProbedMovie movie = probe(path);
        ASSERT_TRUE(movie.opened) << path;
        EXPECT_EQ(sound ? 1 : 0, movie.audioStreams);
        ASSERT_GE(movie.frames.size(), minimum);
        expectRecordedLength(movie.frames.size(), controller.sequenceGrabber()->recordedSeconds());
        const int64_t first = Hl40Testing::frameNumberIn(movie.frames[0].data(), 1920, 1080, 2, 3840);
        ASSERT_GE(first, 0);
        for (size_t n = 1; n < movie.frames.size(); ++n)
            ASSERT_EQ(first + int64_t(n), Hl40Testing::frameNumberIn(movie.frames[n].data(), 1920, 1080, 2, 3840))
                << n;
        VideoFrames video = videoFrames(path);
        EXPECT_LE(video.written - video.shown, 1) << video.shown << " of " << video.written;
    }

    // The files in the movie folder, by name.
    std::vector<std::string> moviesLeft()
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(movies.path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    TempFolder root{"program"};
    TempFolder movies{"movies"};
    std::vector<std::string> alerts;
};

TEST_F(CaptureProgram, RecordsTheInputAsAMovieOfConsecutiveFramesWithItsTimecode)
{
    feedSdi(k1080i5994, false, true);
    storeSetting("moviePath", NSString::string(movies.path()));
    storeSetting("movieFilenameFormat", NSNumber::numberWithInteger(1));
    storeSetting("captureVideoOnly", NSNumber::numberWithBool(true));
    NSAutoreleasePool pool;
    VlnSGController controller;
    launch(controller);
    EXPECT_TRUE(alerts.empty()) << alerts.front();
    long input = inputNamed(controller, "1080i 59.94 YUV 8-bit");
    ASSERT_GE(input, 0);
    EXPECT_EQ(controller.sequenceGrabber()->getAllAvailableInputs().size(),
        size_t(controller.inputButton()->numberOfItems()));
    controller.inputButton()->selectItemAtIndex(input);
    withTimeRunning([&] { controller.selectInput(controller.inputButton()); });
    runProgram(1.0);
    withTimeRunning([&] { controller.recordStop(controller.recordStopButton()); });
    ASSERT_TRUE(controller.sequenceGrabber()->isRecording());
    EXPECT_TRUE(alerts.empty());
    runProgram(2.0);
    withTimeRunning([&] { controller.recordStop(controller.escapeButton()); });
    EXPECT_FALSE(controller.sequenceGrabber()->isRecording());
    EXPECT_TRUE(alerts.empty()) << alerts.front();

    ProbedMovie movie = probe(movies.file("untitled0.mov"));
    ASSERT_TRUE(movie.opened);
    EXPECT_EQ(1, movie.videoStreams);
    EXPECT_EQ(0, movie.audioStreams);
    EXPECT_EQ(1, movie.dataStreams);
    EXPECT_EQ(2997, movie.frameRateNum);  // the time scale over 100
    EXPECT_EQ(100, movie.frameRateDen);
    EXPECT_EQ("tb", movie.fieldOrder);
    ASSERT_GE(movie.frames.size(), 50u);
    // Every input frame once, in order, from the first; the first, a middle and the last exactly as the box packs
    // the input's picture in '2vuy'. The timecode track starts at the first frame's timecode.
    int64_t first = Hl40Testing::frameNumberIn(movie.frames[0].data(), 1920, 1080, 2, 3840);
    ASSERT_GE(first, 0);
    EXPECT_EQ(dropFrameTimecode(kTimecodeStart + uint64_t(first)), movie.timecode);
    for (size_t n = 1; n < movie.frames.size(); ++n)
        ASSERT_EQ(first + int64_t(n), Hl40Testing::frameNumberIn(movie.frames[n].data(), 1920, 1080, 2, 3840)) << n;
    const Emulator::PictureSource sent = Emulator::MovingInput(1920, 1080).source();
    for (size_t n : {size_t(0), movie.frames.size() / 2, movie.frames.size() - 1})
        EXPECT_TRUE(Emulator::packPicture(*sent(uint64_t(first) + n), 2) == movie.frames[n]) << n;
    quit(controller);
}

// Movie folders that cannot take a movie: one alert each, naming the folder or the file, and nothing recorded or
// left (a read-only folder comes from the file layer's seam: root writes anywhere); the default folder is made when
// missing. The escape button while only previewing does nothing.
TEST_F(CaptureProgram, BadMovieFoldersAreNamedAndTheDefaultOneIsMade)
{
    feedSdi(k1080i5994);
    storeSetting("captureVideoOnly", NSNumber::numberWithBool(true));
    const std::string aFile = movies.file("a file");
    { std::ofstream(aFile) << "not a folder"; }
    const std::string readOnly = movies.file("read-only");
    std::filesystem::create_directory(readOnly);
    NSAutoreleasePool pool;
    VlnSGController controller;
    startOn(controller, "1080i 59.94 YUV 8-bit");
    press(controller, controller.escapeButton());
    EXPECT_TRUE(alerts.empty());
    struct Case {
        std::string folder;
        std::vector<std::string> alerts;
    };
    const Case cases[] = {{"Movies", {alertText("MovieDestination")->UTF8String()}},
        {movies.file("missing"), {alertAbout("MovieFolderMissing", movies.file("missing"))}},
        {aFile, {alertAbout("MovieFolderMissing", aFile)}},
        {readOnly,
            {std::string(alertText("MovieCreationError")->UTF8String()) + "\n"
                + alertText("MovieFolderReadOnly")->UTF8String() + "\n" + readOnly + "/untitled.mov"}}};
    HL40SetReadOnlyFolder(readOnly.c_str());
    for (const Case& c : cases) {
        alerts.clear();
        controller.preferencesController().capturePreferences().moviePath = c.folder;
        press(controller, controller.recordStopButton());
        EXPECT_FALSE(controller.sequenceGrabber()->isRecording()) << c.folder;
        EXPECT_TRUE(controller.sequenceGrabber()->isPreviewing()) << c.folder;
        EXPECT_EQ(c.alerts, alerts) << c.folder;
    }
    HL40SetReadOnlyFolder(nullptr);
    EXPECT_EQ((std::vector<std::string>{"a file", "read-only"}), moviesLeft());
    EXPECT_TRUE(std::filesystem::is_empty(readOnly));
    // The default folder, in the person's home, is made for the first recording.
    alerts.clear();
    const std::string home = PreferencesController::defaultMoviePath();
    ASSERT_FALSE(std::filesystem::exists(home));
    controller.preferencesController().capturePreferences().moviePath = home;
    recordFor(controller, 0.5);
    EXPECT_TRUE(alerts.empty()) << alerts.front();
    EXPECT_GE(probe(home + "/untitled.mov").frames.size(), 10u);
    quit(controller);
}

// What a person sees and what is left when no picture comes: Record then Stop at once, no signal, another
// standard. A recording without a picture for a second stops by itself and says so, once. Without sound nothing is
// recorded and the movie of that name stays as it was; with sound, the sound is a movie of its own. Either way
// nothing is left beside it.
TEST_F(CaptureProgram, WithoutPictureThePreviousMovieStaysOrTheSoundIsKept)
{
    storeSetting("moviePath", NSString::string(movies.path()));
    const std::string path = movies.file("untitled.mov");
    const std::string previous = "the previous movie";
    struct Case {
        const char* name;
        int standard;  // -1: no signal
        double seconds;
        bool sound;
    };
    for (const Case& c : {Case{"stop at once", k1080i5994, 0, true}, Case{"no signal", -1, 1.5, false},
             Case{"another standard", 4, 1.5, false}, Case{"no signal", -1, 1.5, true},
             Case{"another standard", 4, 1.5, true}}) {
        SCOPED_TRACE(std::string(c.name) + (c.sound ? " with sound" : ""));
        { std::ofstream(path) << previous; }
        if (c.standard >= 0)
            feedSdi(c.standard, c.sound);
        else
            box().disconnectInput(Emulator::VideoInput::Sdi);
        storeSetting("captureVideoOnly", NSNumber::numberWithBool(!c.sound));
        alerts.clear();
        NSAutoreleasePool pool;
        VlnSGController controller;
        startOn(controller, "1080i 59.94 YUV 8-bit");
        press(controller, controller.recordStopButton());
        if (c.seconds > 0)
            runProgram(c.seconds);
        else
            press(controller, controller.recordStopButton());
        EXPECT_FALSE(controller.sequenceGrabber()->isRecording());
        EXPECT_TRUE(controller.sequenceGrabber()->isPreviewing());
        EXPECT_EQ(std::vector<std::string>{"untitled.mov"}, moviesLeft());
        if (c.sound && c.seconds > 0) {
            EXPECT_EQ(std::vector<std::string>{alertAbout("SoundOnlyRecorded", path)}, alerts);
            ProbedMovie movie = probe(path);
            ASSERT_TRUE(movie.opened);
            EXPECT_EQ(0, movie.videoStreams);
            EXPECT_EQ(16, movie.audioChannels);
            EXPECT_GE(movie.audio.size(), size_t(48000) * 16 * 3 / 2);
        } else {
            EXPECT_EQ(std::vector<std::string>{alertAbout("NothingRecorded", path)}, alerts);
            std::ifstream kept(path);
            EXPECT_EQ(previous, std::string(std::istreambuf_iterator<char>(kept), {}));
        }
        quit(controller);
    }
}

// The disk fills while recording: the recording ends by itself with an alert, the button is "Record" again, the
// preview goes on, and the movie holds every frame up to the failure.
TEST_F(CaptureProgram, ADiskThatFillsEndsTheRecordingWithAMovieThatPlays)
{
    feedSdi(k1080i5994);
    storeSetting("moviePath", NSString::string(movies.path()));
    storeSetting("captureVideoOnly", NSNumber::numberWithBool(true));
    NSAutoreleasePool pool;
    VlnSGController controller;
    startOn(controller, "1080i 59.94 YUV 8-bit");
    HL40SetFileSpaceLimit(56 + 256 * 1024 + 64 * 40 + int64_t(1920) * 1080 * 2 * 20);
    press(controller, controller.recordStopButton());
    runProgram(2.0);
    HL40SetFileSpaceLimit(-1);
    EXPECT_FALSE(controller.sequenceGrabber()->isRecording());
    EXPECT_TRUE(controller.sequenceGrabber()->isPreviewing());
    EXPECT_EQ(expectedAlerts({"WriteError"}), alerts);
    EXPECT_TRUE(controller.codecButton()->isEnabled());
    EXPECT_EQ(std::vector<std::string>{"untitled.mov"}, moviesLeft());
    ProbedMovie movie = probe(movies.file("untitled.mov"));
    ASSERT_TRUE(movie.opened);
    EXPECT_GE(movie.frames.size(), 15u);
    EXPECT_LE(movie.frames.size(), 20u);
    int64_t last = -1;
    for (const std::vector<uint8_t>& frame : movie.frames) {
        int64_t number = Hl40Testing::frameNumberIn(frame.data(), 1920, 1080, 2, 3840);
        EXPECT_GE(number, last);
        last = number;
    }
    quit(controller);
}

// The input pulled mid-recording, whether dropped frames are reported or not: the driver loses a frame each period
// without a signal, which the digitizer hands out as black at the regular times. The recording ends there with one
// alert that says so, and the movie holds every frame before the pull, in order, with its sound, and no black.
TEST_F(CaptureProgram, AnInputPulledMidRecordingEndsItWithAnAlertAndAMovieOfWhatCame)
{
    feedSdi(k1080i5994, true);
    storeSetting("moviePath", NSString::string(movies.path()));
    for (bool reported : {true, false}) {
        SCOPED_TRACE(reported);
        const std::string name = nextRecording(reported ? "reported" : "unreported", reported);
        NSAutoreleasePool pool;
        VlnSGController controller;
        startRecording(controller);
        runProgram(1.0);
        withTimeRunning([&] { box().disconnectInput(Emulator::VideoInput::Sdi); });
        runProgram(0.5);
        EXPECT_FALSE(controller.sequenceGrabber()->isRecording());
        EXPECT_EQ(expectedAlerts({"NoSignal"}), alerts);
        EXPECT_STREQ("Record", controller.recordStopButton()->title()->UTF8String());
        expectWholeMovie(movies.file(name + ".mov"), 25, true, controller);
        quit(controller);
        feedSdi(k1080i5994, true);
    }
}

// Frames lost just before Stop, where no later frame of the recording shows the gap: the stop takes the frames
// still on their way, and the count of lost frames read there ends the recording with the alert.
TEST_F(CaptureProgram, FramesLostJustBeforeStopAreReportedAtStop)
{
    feedSdi(k1080i5994);
    storeSetting("moviePath", NSString::string(movies.path()));
    storeSetting("captureVideoOnly", NSNumber::numberWithBool(true));
    NSAutoreleasePool pool;
    VlnSGController controller;
    startRecording(controller);
    runProgram(1.0);
    keepTheBoardBusy();
    press(controller, controller.recordStopButton());
    EXPECT_FALSE(controller.sequenceGrabber()->isRecording());
    EXPECT_EQ(expectedAlerts({"DroppedFrames"}), alerts);
    quit(controller);
}

// The length the program says it recorded (to the moment Stop was pressed, from its first picture) is what the
// movie holds, to within a frame: the frames that ended before the stop but were still on their way are in it.
TEST_F(CaptureProgram, TheRecordedLengthIsTheMoviesLength)
{
    feedSdi(k1080i5994);
    storeSetting("moviePath", NSString::string(movies.path()));
    storeSetting("captureVideoOnly", NSNumber::numberWithBool(true));
    NSAutoreleasePool pool;
    VlnSGController controller;
    startOn(controller, "1080i 59.94 YUV 8-bit");
    // Also when the program's first look after Record came late (a busy computer): the frames that waited in the
    // ring meanwhile are in the movie, and in the length.
    struct Case {
        double seconds, firstLookLate;
    };
    for (const Case& c : {Case{0.6, 0}, Case{1.3, 0}, Case{1.3, 0.5}}) {
        SCOPED_TRACE(std::to_string(c.seconds) + " s, first look late " + std::to_string(c.firstLookLate) + " s");
        press(controller, controller.recordStopButton());
        HL40SGHoldNextIdleForTesting(uint64_t(c.firstLookLate * double(Machine::kNanosPerSecond)));
        runProgram(c.seconds);
        press(controller, controller.recordStopButton());
        const double movieSeconds = double(probe(movies.file("untitled.mov")).frames.size()) * 1001 / 30000;
        const double frame = 1001.0 / 30000;
        EXPECT_GE(movieSeconds, controller.sequenceGrabber()->recordedSeconds() - frame);
        EXPECT_LE(movieSeconds, controller.sequenceGrabber()->recordedSeconds() + frame);
    }
    EXPECT_TRUE(alerts.empty()) << alerts.front();
    quit(controller);
}

// The timecode track names the movie's first picture at 720p 59.94 as at 1080i: the input's timecode counts 60
// frames a second there, in frame pairs.
TEST_F(CaptureProgram, TheTimecodeAt720pNamesTheFirstPicture)
{
    feedSdi(4, false, true, 1280, 720, 60);
    storeSetting("moviePath", NSString::string(movies.path()));
    storeSetting("captureVideoOnly", NSNumber::numberWithBool(true));
    NSAutoreleasePool pool;
    VlnSGController controller;
    startOn(controller, "720p 59.94 YUV 8-bit");
    // Every frame of a pair, the tens of frames beyond 39 among them, starts a recording in turn.
    for (int recording = 0; recording < 4; ++recording) {
        SCOPED_TRACE(recording);
        recordFor(controller, 0.4 + 0.15 * recording);
        ProbedMovie movie = probe(movies.file("untitled.mov"));
        ASSERT_FALSE(movie.frames.empty());
        const int64_t first = Hl40Testing::frameNumberIn(movie.frames[0].data(), 1280, 720, 2, 2560);
        ASSERT_GE(first, 0);
        EXPECT_EQ(dropFrameTimecode(kTimecodeStart * 2 + uint64_t(first), 60), movie.timecode) << first;
        runProgram(0.23);
    }
    EXPECT_TRUE(alerts.empty()) << alerts.front();
    quit(controller);
}

// Quit while recording: the movie is finished as Stop finishes it, put in place and whole, before the program
// ends; nothing is left beside it.
TEST_F(CaptureProgram, QuitWhileRecordingFinishesTheMovieFirst)
{
    feedSdi(k1080i5994, true);
    storeSetting("moviePath", NSString::string(movies.path()));
    NSAutoreleasePool pool;
    VlnSGController controller;
    startRecording(controller);
    runProgram(1.5);
    quit(controller);
    for (const std::string& alert : alerts)
        ADD_FAILURE() << alert;
    EXPECT_EQ(std::vector<std::string>{"untitled.mov"}, moviesLeft());
    expectWholeMovie(movies.file("untitled.mov"), 40, true, controller);
}

// The Escape key stops a recording as the Escape button does, with the keys anywhere in the window, and the movie is
// whole.
TEST_F(CaptureProgram, TheEscapeKeyStopsARecording)
{
    if (!Person::available())
        GTEST_SKIP() << "no X display with XTest";
    feedSdi(k1080i5994, true);
    storeSetting("moviePath", NSString::string(movies.path()));
    NSAutoreleasePool pool;
    VlnSGController controller;
    startRecording(controller);
    runProgram(1.0);
    ASSERT_TRUE(controller.sequenceGrabber()->isRecording());
    withTimeRunning([&] {
        ASSERT_TRUE(Person::waitUntilShown(controller.mainWindow()));
        Person::moveAway();
        Person::press("Escape");
    });
    runProgram(0.5);
    EXPECT_FALSE(controller.sequenceGrabber()->isRecording());
    quit(controller);
    for (const std::string& alert : alerts)
        ADD_FAILURE() << alert;
    EXPECT_EQ(std::vector<std::string>{"untitled.mov"}, moviesLeft());
    expectWholeMovie(movies.file("untitled.mov"), 20, true, controller);
}

// Counts the program's quits, refusing them.
class QuitCounter : public NSApplicationDelegate {
public:
    int asked = 0;
    NSApplicationTerminateReply applicationShouldTerminate(NSApplication*) override
    {
        ++asked;
        return NSTerminateCancel;
    }
};

// The Quit key while the Compression dialog is up does nothing, then or once the dialog is answered.
TEST_F(CaptureProgram, TheQuitKeyDuringTheCompressionDialogDoesNothing)
{
    if (!Person::available())
        GTEST_SKIP() << "no X display with XTest";
    feedSdi(k1080i5994);
    NSAutoreleasePool pool;
    VlnSGController controller;
    launch(controller);
    QuitCounter quits;
    NSApp->setDelegate(&quits);
    Person::whenReady(Person::dialogIsOpen, [] {
        Person::moveAway();
        Person::press("q", true);
        Person::press("Escape");
    });
    withTimeRunning([&] { controller.setCodec(controller.codecButton()); });
    runProgram(0.5);
    EXPECT_FALSE(Person::dialogIsOpen());
    EXPECT_EQ(0, quits.asked);
    NSApp->setDelegate(nullptr);
    quit(controller);
}

// A logout, a service stop, a closed terminal or Ctrl+C during a recording quits the program as its Quit item does:
// the movie is finished, put in place and whole, before the program ends.
TEST_F(CaptureProgram, SignalsThatEndTheProgramFinishTheMovieFirst)
{
    feedSdi(k1080i5994, true);
    storeSetting("moviePath", NSString::string(movies.path()));
    for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(signal);
        const std::string name = "signal" + std::to_string(signal);
        storeSetting("movieName", NSString::string(name));
        NSAutoreleasePool pool;
        VlnSGController controller;
        NSApplication::sharedApplication()->setDelegate(&controller);
        AppKit::TerminationSignals signals;  // as the application's run holds them
        startRecording(controller);
        runProgram(1.5);
        raise(signal);
        EXPECT_TRUE(runProgramUntil([&] { return !controller.sequenceGrabber()->isRecording(); }, 30.0))
            << "the signal did not end the recording";
        NSApp->setDelegate(nullptr);
        for (const std::string& alert : alerts)
            ADD_FAILURE() << alert;
        expectWholeMovie(movies.file(name + ".mov"), 40, true, controller);
    }
}

// Pictures stop coming mid-recording: the input path stalls, or the box is pulled out. The recording ends by itself
// with an alert that names the cause (a stall the input comes back from is frames lost), and the movie holds every
// frame that came, in order, with its sound.
TEST_F(CaptureProgram, ARecordingWhosePicturesStopEndsWithItsCauseAndAMovieOfWhatCame)
{
    feedSdi(k1080i5994, true);
    storeSetting("moviePath", NSString::string(movies.path()));
    struct Case {
        const char* name;
        const char* alert;
        std::function<void()> cut;
    };
    const Case cases[] = {{"stalled", "DroppedFrames", [this] { stallTheBoard(1.5); }},
        {"boxRemoved", "BoxRemoved", [this] { EXPECT_TRUE(machine().removeBox(0)); }}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        storeSetting("movieName", NSString::string(c.name));
        alerts.clear();
        NSAutoreleasePool pool;
        VlnSGController controller;
        startRecording(controller);
        runProgram(1.0);
        std::thread cut(c.cut);
        runProgram(2.0);
        cut.join();
        runProgram(0.5);  // the program takes what came after the cut
        EXPECT_FALSE(controller.sequenceGrabber()->isRecording());
        EXPECT_EQ(expectedAlerts({c.alert}), alerts);
        EXPECT_STREQ("Record", controller.recordStopButton()->title()->UTF8String());
        expectWholeMovie(movies.file(std::string(c.name) + ".mov"), 20, true, controller);
        quit(controller);
    }
}

// The input path stalled for 2 s mid-recording (the box's work loop held, as when the kernel host is stopped), then
// Stop: the frames lost are counted (unreported here, so the recording goes on), and the movie lasts as long as the
// program says it recorded, within a frame: the picture before the stall holds its place, and the sound the box
// could not take meanwhile stands as silence.
TEST_F(CaptureProgram, AStallThenStopLeavesAMovieAsLongAsTheRecording)
{
    feedSdi(k1080i5994, true);
    storeSetting("moviePath", NSString::string(movies.path()));
    storeSetting("numberOfAudioTracks", NSNumber::numberWithInteger(2));
    storeSetting("reportDroppedFrames", NSNumber::numberWithBool(false));
    NSAutoreleasePool pool;
    VlnSGController controller;
    startRecording(controller);
    runProgram(1.0);
    std::thread stall([this] { stallTheBoard(2.0); });
    runProgram(3.0);
    stall.join();
    runProgram(0.5);
    EXPECT_TRUE(controller.sequenceGrabber()->isRecording());
    press(controller, controller.recordStopButton());
    EXPECT_TRUE(alerts.empty()) << alerts.front();
    const double recorded = controller.sequenceGrabber()->recordedSeconds();
    quit(controller);
    VideoFrames video = videoFrames(movies.file("untitled.mov"));
    // Give or take the movie's time unit as well, in which its duration rounds.
    EXPECT_NEAR(recorded, video.seconds, 1001.0 / 30000 + video.unit);
    EXPECT_GT(recorded, 3.5);
    // The sound came back after the stall: its last tenth of a second is the input's.
    ProbedMovie movie = probe(movies.file("untitled.mov"));
    const size_t frames = movie.audio.size() / 6;
    ASSERT_GT(frames, 4800u);
    EXPECT_FALSE(std::all_of(movie.audio.end() - 4800 * 6, movie.audio.end(), [](uint8_t b) { return b == 0; }));
}

// The computer too busy for the box's work for a few frames of a recording: the frames lost are counted, so the
// program ends the recording itself and says so, and previews again; the movie holds the frames before the loss,
// and with sound, the sound gathered up to that stop, so that the end edit hides at most one written frame.
TEST_F(CaptureProgram, FramesLostWhileTheComputerWasBusyEndTheRecordingWithAnAlert)
{
    feedSdi(k1080i5994, true);
    storeSetting("moviePath", NSString::string(movies.path()));
    storeSetting("numberOfAudioTracks", NSNumber::numberWithInteger(2));
    for (bool sound : {false, true}) {
        NSAutoreleasePool pool;
        const std::string name = sound ? "withSound" : "pictureOnly";
        storeSetting("movieName", NSString::string(name));
        storeSetting("captureVideoOnly", NSNumber::numberWithBool(!sound));
        alerts.clear();
        VlnSGController controller;
        startOn(controller, "1080i 59.94 YUV 8-bit");
        press(controller, controller.recordStopButton());
        runProgram(1.0);
        EXPECT_TRUE(alerts.empty()) << alerts.front();
        keepTheBoardBusy();
        runProgram(0.5);
        EXPECT_FALSE(controller.sequenceGrabber()->isRecording()) << name;
        EXPECT_TRUE(controller.sequenceGrabber()->isPreviewing()) << name;
        EXPECT_EQ(expectedAlerts({"DroppedFrames"}), alerts) << name;
        const std::string path = movies.file(name + ".mov");
        ProbedMovie movie = probe(path);
        ASSERT_TRUE(movie.opened) << name;
        ASSERT_GE(movie.frames.size(), 25u) << name;
        const int64_t first = Hl40Testing::frameNumberIn(movie.frames[0].data(), 1920, 1080, 2, 3840);
        for (size_t n = 1; n < movie.frames.size(); ++n)
            ASSERT_EQ(first + int64_t(n), Hl40Testing::frameNumberIn(movie.frames[n].data(), 1920, 1080, 2, 3840))
                << name << " " << n;
        VideoFrames video = videoFrames(path);
        EXPECT_EQ(sound ? 1 : 0, movie.audioStreams) << name;
        EXPECT_LE(video.written - video.shown, 1) << name << ": " << video.shown << " of " << video.written;
        {
            SCOPED_TRACE(name);
            expectRecordedLength(movie.frames.size(), controller.sequenceGrabber()->recordedSeconds());
        }
        if (sound) {
            // The sound is the input's at the pictures' times: nothing from before the recording (give or take the
            // frame the box's input takes to hear it), nothing missing at its end (give or take the few frames the
            // busy computer held the box's audio back, which the box could not hear: silence in their place).
            const size_t frames = movie.audio.size() / 6;
            auto place = [&](size_t f) {
                const uint8_t* p = movie.audio.data() + f * 6;
                return inputPlace(int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24));
            };
            size_t heard = 0;
            while (heard < frames && place(heard) == 0)
                ++heard;
            ASSERT_LT(heard, frames) << name;
            const int64_t last = first + int64_t(movie.frames.size()) - 1;
            EXPECT_NEAR(inputFrameOf(place(heard)), double(first), 1.2) << name;
            size_t end = frames;
            while (end > heard && place(end - 1) == 0)
                --end;
            EXPECT_NEAR(inputFrameOf(place(end - 1)), double(last + 1), 5.0) << name;
            EXPECT_LE(inputFrameOf(frames - end), 5.0) << name;
        }
        quit(controller);
    }
}

// A busy computer while dropped frames are not reported: the board's work loop held for a few frames, or the
// program's main thread held 2 s just after it took a picture, while the input flows. The recording goes on (the
// input is not taken for one that stopped), and the movie holds the frames before the loss and every one after it.
TEST_F(CaptureProgram, FramesLostUnreportedLeaveTheRecordingGoingOn)
{
    feedSdi(k1080i5994);
    storeSetting("moviePath", NSString::string(movies.path()));
    storeSetting("captureVideoOnly", NSNumber::numberWithBool(true));
    storeSetting("reportDroppedFrames", NSNumber::numberWithBool(false));
    struct Case {
        const char* name;
        std::function<void()> upset;
        double after;  // seconds of the program after the upset
        size_t atLeast;  // frames in the movie
    };
    const Case cases[] = {{"boardBusy", [this] { keepTheBoardBusy(); }, 1.0, 50},
        {"mainThreadHeld", [] { HL40SGHoldNextIdleForTesting(2 * Machine::kNanosPerSecond); }, 3.0, 75}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        storeSetting("movieName", NSString::string(c.name));
        alerts.clear();
        NSAutoreleasePool pool;
        VlnSGController controller;
        startOn(controller, "1080i 59.94 YUV 8-bit");
        press(controller, controller.recordStopButton());
        runProgram(1.0);
        c.upset();
        runProgram(c.after);
        EXPECT_TRUE(controller.sequenceGrabber()->isRecording());
        press(controller, controller.recordStopButton());
        EXPECT_TRUE(alerts.empty()) << alerts.front();
        quit(controller);
        ProbedMovie movie = probe(movies.file(std::string(c.name) + ".mov"));
        ASSERT_TRUE(movie.opened);
        std::vector<int64_t> numbers;
        for (const std::vector<uint8_t>& frame : movie.frames)
            numbers.push_back(Hl40Testing::frameNumberIn(frame.data(), 1920, 1080, 2, 3840));
        size_t gaps = 0;
        for (size_t n = 1; n < numbers.size(); ++n) {
            EXPECT_LT(numbers[n - 1], numbers[n]) << n;
            gaps += numbers[n] != numbers[n - 1] + 1;
        }
        EXPECT_EQ(1u, gaps);
        EXPECT_GE(numbers.size(), c.atLeast);
    }
}

// On a busy computer, a vertical sync's handler held back until the next sync passed: either before it ran, that
// sync's interrupt later still, or between reading its sync's stamp and giving its write command, so that the
// command goes out under the next sync; at 720p 59.94 and at 1080i 59.94 (after a first field and after a second
// one in turn). No older picture, and no picture of fields of two frames, goes into the movie in a newer frame's
// place. The frame that passed meanwhile is lost and counted: reported, the recording ends with the alert;
// unreported, it goes on.
TEST_F(CaptureProgram, AVerticalSyncDeliveredLatePutsNoOlderPictureInTheMovie)
{
    constexpr Machine::Time kVsyncPeriod = Machine::kNanosPerSecond * 1001 / 60000;
    struct Case {
        const char* input;
        int standard, width, height;
        bool commandLate;
    };
    storeSetting("moviePath", NSString::string(movies.path()));
    storeSetting("captureVideoOnly", NSNumber::numberWithBool(true));
    for (const Case& c : {Case{"720p 59.94 YUV 8-bit", 4, 1280, 720, false},
             Case{"1080i 59.94 YUV 8-bit", k1080i5994, 1920, 1080, false},
             Case{"720p 59.94 YUV 8-bit", 4, 1280, 720, true},
             Case{"1080i 59.94 YUV 8-bit", k1080i5994, 1920, 1080, true}}) {
        feedSdi(c.standard, false, false, c.width, c.height);
        for (bool reported : {true, false}) {
            SCOPED_TRACE(std::string(c.input) + (c.commandLate ? ", command late" : ", interrupt late")
                + (reported ? ", reported" : ", unreported"));
            const std::string name = nextRecording(reported ? "reported" : "unreported", reported);
            NSAutoreleasePool pool;
            VlnSGController controller;
            startOn(controller, c.input);
            press(controller, controller.recordStopButton());
            runProgram(1.0);
            for (int late = 0; late < 4; ++late) {
                run(late % 2 * kVsyncPeriod);
                if (c.commandLate)
                    giveTheNextWriteCommandLate(kVsyncPeriod * 5 / 4);
                else
                    deliverAVerticalSyncLate(kVsyncPeriod);
                runProgram(0.2);
            }
            EXPECT_EQ(!reported, controller.sequenceGrabber()->isRecording());
            if (!reported)
                press(controller, controller.recordStopButton());
            EXPECT_EQ(reported ? expectedAlerts({"DroppedFrames"}) : std::vector<std::string>(), alerts);
            quit(controller);
            ProbedMovie movie = probe(movies.file(name + ".mov"));
            ASSERT_GE(movie.frames.size(), 20u);
            size_t gaps = 0;
            int64_t last = -1;
            const size_t pitch = 2 * size_t(c.width);
            for (const std::vector<uint8_t>& frame : movie.frames) {
                const int64_t number = Hl40Testing::frameNumberIn(frame.data(), c.width, c.height, 2, pitch);
                ASSERT_GT(number, last) << "picture " << number << " after " << last;
                // Each field of an interlaced picture is its frame's.
                if (c.height == 1080) {
                    for (size_t field : {0, 1})
                        ASSERT_EQ(number, Hl40Testing::frameNumberIn(frame.data() + field * pitch, c.width,
                            c.height / 2, 2, 2 * pitch)) << "field " << field << " of picture " << number;
                }
                gaps += last >= 0 && number != last + 1;
                last = number;
            }
            // Each late sync loses at least the frame that passed while its command waited.
            if (reported)
                EXPECT_EQ(0u, gaps);
            else
                EXPECT_GE(gaps, 4u);
        }
    }
}

// The program's sound reader kept from running for a while (a busy computer): the sound that waited for it comes
// through whole; beyond what can wait, sound is lost, and silence stands in its place, the sound after it in step
// with the picture. Reported, the loss ends the recording with an alert that says so; either way the end edit
// hides no written picture and the movie lasts as long as the program says it recorded.
TEST_F(CaptureProgram, SoundLostBeforeTheProgramReadItIsReported)
{
    feedSdi(k1080i5994, true);
    storeSetting("moviePath", NSString::string(movies.path()));
    storeSetting("numberOfAudioTracks", NSNumber::numberWithInteger(2));
    struct Case {
        const char* name;
        double hold;  // seconds of machine time
        bool report;
        bool endsItself;
        size_t silenceAtLeast, silenceAtMost;  // sample frames of silence after the sound began
    };
    const Case cases[] = {
        {"heldBriefly", 0.3, true, false, 0, 0},
        {"heldLongReported", 1.5, true, true, 20000, 28000},
        {"heldLongUnreported", 1.5, false, false, 20000, 28000},
        {"heldThreeSecondsReported", 3.0, true, true, 92000, 100000},
        {"heldThreeSecondsUnreported", 3.0, false, false, 92000, 100000},
    };
    for (const Case& c : cases) {
        NSAutoreleasePool pool;
        nextRecording(c.name, c.report);
        VlnSGController controller;
        startOn(controller, "1080i 59.94 YUV 8-bit");
        press(controller, controller.recordStopButton());
        runProgram(1.0);
        AudioDevice::holdNextReadForTesting(uint64_t(c.hold * double(Machine::kNanosPerSecond)));
        runProgram(c.hold + 1.0);
        EXPECT_EQ(!c.endsItself, controller.sequenceGrabber()->isRecording()) << c.name;
        if (!c.endsItself)
            press(controller, controller.recordStopButton());
        EXPECT_EQ(c.endsItself ? expectedAlerts({"DroppedSound"}) : std::vector<std::string>(), alerts) << c.name;
        const double recorded = controller.sequenceGrabber()->recordedSeconds();
        quit(controller);

        const std::string path = movies.file(std::string(c.name) + ".mov");
        VideoFrames video = videoFrames(path);
        EXPECT_LE(video.written - video.shown, 1) << c.name << ": " << video.shown << " of " << video.written;
        ProbedMovie movie = probe(path);
        ASSERT_TRUE(movie.opened) << c.name;
        ASSERT_GE(movie.frames.size(), 20u) << c.name;
        {
            SCOPED_TRACE(c.name);
            expectRecordedLength(movie.frames.size(), recorded);
        }
        const int64_t firstPicture = Hl40Testing::frameNumberIn(movie.frames[0].data(), 1920, 1080, 2, 3840);
        for (size_t n = 1; n < movie.frames.size(); ++n)
            ASSERT_EQ(firstPicture + int64_t(n), Hl40Testing::frameNumberIn(movie.frames[n].data(), 1920, 1080, 2,
                3840)) << c.name << " " << n;
        // Each sample frame is the input's next one, or silence standing for as many lost: the sound after a loss
        // is where it belongs against the picture.
        const size_t frames = movie.audio.size() / 6;
        auto silent = [&](size_t f) {
            return std::all_of(movie.audio.begin() + long(f * 6), movie.audio.begin() + long(f * 6 + 6),
                [](uint8_t b) { return b == 0; });
        };
        auto place = [&](size_t f) {
            const uint8_t* p = movie.audio.data() + f * 6;
            return inputPlace(int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24));
        };
        size_t heard = 0;
        while (heard < frames && silent(heard))
            ++heard;
        ASSERT_LT(heard, frames) << c.name;
        size_t silence = 0, breaks = 0;
        uint64_t expected = place(heard);
        for (size_t f = heard; f < frames; ++f, ++expected) {
            if (silent(f))
                ++silence;
            else if (place(f) != expected % (1u << 24) && breaks++ == 0)
                ADD_FAILURE() << c.name << ": the sound jumps at sample frame " << f << " of " << frames;
        }
        EXPECT_EQ(0u, breaks) << c.name;
        EXPECT_GE(silence, c.silenceAtLeast) << c.name;
        EXPECT_LE(silence, c.silenceAtMost) << c.name;
        EXPECT_NEAR(inputFrameOf(place(heard)), double(firstPicture), 1.2) << c.name;
    }
}

// The program's sound reader kept from running across the stop (a busy computer): the pictures taken before the
// stop stay in the movie, the sound that did not come by then standing as silence (a loss, said when reported), so
// that video and sound still end together without the end edit hiding a written picture.
TEST_F(CaptureProgram, SoundHeldLateAtTheStopCutsNoPicture)
{
    feedSdi(k1080i5994, true);
    storeSetting("moviePath", NSString::string(movies.path()));
    storeSetting("numberOfAudioTracks", NSNumber::numberWithInteger(2));
    for (bool report : {true, false}) {
        NSAutoreleasePool pool;
        const std::string name = nextRecording(report ? "heldAtStopReported" : "heldAtStopUnreported", report);
        VlnSGController controller;
        startOn(controller, "1080i 59.94 YUV 8-bit");
        press(controller, controller.recordStopButton());
        runProgram(1.0);
        AudioDevice::holdNextReadForTesting(uint64_t(0.9 * double(Machine::kNanosPerSecond)));
        runProgram(0.2);
        press(controller, controller.recordStopButton());
        EXPECT_EQ(report ? expectedAlerts({"DroppedSound"}) : std::vector<std::string>(), alerts) << name;
        quit(controller);

        const std::string path = movies.file(name + ".mov");
        ProbedMovie movie = probe(path);
        ASSERT_TRUE(movie.opened) << name;
        EXPECT_EQ(1, movie.audioStreams) << name;
        VideoFrames video = videoFrames(path);
        EXPECT_GT(video.written, 20) << name;
        EXPECT_LE(video.written - video.shown, 1) << name << ": " << video.shown << " of " << video.written;
        // The last tenth of a second of sound never came: silence holds its place.
        const size_t frames = movie.audio.size() / 6;
        ASSERT_GT(frames, 4800u) << name;
        EXPECT_TRUE(std::all_of(movie.audio.end() - 4800 * 6, movie.audio.end(), [](uint8_t b) { return b == 0; }))
            << name;
    }
}

// Another program in front: the box is let go (no channel, the preview invalid); back in front, the same input
// previews again. A frame grab while previewing is written.
TEST_F(CaptureProgram, FocusHandsTheBoxOverAndGrabsAreWritten)
{
    feedSdi(k1080i5994);
    storeSetting("frameGrabBaseFilePath", NSString::string(movies.file("grab")));
    storeSetting("frameGrabFileFormat", NSNumber::numberWithInteger(4));
    NSAutoreleasePool pool;
    VlnSGController controller;
    startOn(controller, "1080i 59.94 YUV 8-bit");
    withTimeRunning([&] { controller.windowDidResignMain(controller.mainWindow()); });
    EXPECT_TRUE(controller.sequenceGrabber()->isStopped());
    EXPECT_FALSE(controller.liveWindow()->isDataValid());
    EXPECT_TRUE(controller.liveWindow()->hasPicture());  // its own copy: the ring's slot went back
    withTimeRunning([&] { controller.windowDidBecomeMain(controller.mainWindow()); });
    EXPECT_TRUE(controller.sequenceGrabber()->isPreviewing());
    controller.grabFrame(nullptr);
    runProgram(0.5);
    VlnSGVideoChan* video = controller.sequenceGrabber()->videoChannel();
    ASSERT_NE(nullptr, video);
    while (!video->frameGrabWriter().isIdle())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(std::filesystem::exists(movies.file("grab.png")));
    EXPECT_TRUE(alerts.empty()) << alerts.front();
    quit(controller);
}

// With the default settings on an account without a Pictures folder, a grab makes the folder, as the movie folder is
// made; a grab into a folder the person chose and that is missing shows an alert naming the file and the cause.
TEST_F(CaptureProgram, GrabsMakeTheirDefaultFolderAndAFailedOneNamesItsFileAndCause)
{
    feedSdi(k1080i5994);
    NSAutoreleasePool pool;
    VlnSGController controller;
    startOn(controller, "1080i 59.94 YUV 8-bit");
    const std::string pictures = PreferencesController::defaultFrameGrabFolder();
    ASSERT_FALSE(std::filesystem::exists(pictures));
    VlnSGVideoChan* video = controller.sequenceGrabber()->videoChannel();
    ASSERT_NE(nullptr, video);
    const auto grab = [&] {
        controller.grabFrame(nullptr);
        runProgram(0.5);
        while (!video->frameGrabWriter().isIdle())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        runProgram(0.1);  // the alert comes on the main thread
    };
    grab();
    EXPECT_TRUE(std::filesystem::exists(pictures + "/untitled.tiff"));
    EXPECT_TRUE(alerts.empty()) << alerts.front();
    controller.preferencesController().capturePreferences().frameGrabBaseFilePath = movies.file("missing/grab");
    grab();
    EXPECT_EQ((std::vector<std::string>{std::string(alertText("FrameGrabError")->UTF8String()) + "\n" +
                                        alertText("FrameGrabFolderMissing")->UTF8String() + "\n" +
                                        movies.file("missing/grab.tiff")}),
              alerts);
    EXPECT_FALSE(std::filesystem::exists(movies.file("missing")));
    quit(controller);
}

// A Record whose recording cannot start (the box pulled while previewing) shows an alert naming the cause and leaves
// the window ready to record again: "Record" on the button, no file name shown, the codec button enabled, and no
// file left in the movie folder, however often it is tried.
TEST_F(CaptureProgram, ARecordThatCannotStartSaysWhyAndLeavesTheWindowReady)
{
    feedSdi(k1080i5994);
    storeSetting("moviePath", NSString::string(movies.path()));
    NSAutoreleasePool pool;
    VlnSGController controller;
    startOn(controller, "1080i 59.94 YUV 8-bit");
    // Pulled while the program runs: its calls to the box end as the box goes.
    std::thread pull([this] { EXPECT_TRUE(machine().removeBox(0)); });
    runProgram(1.0);
    pull.join();
    alerts.clear();
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        press(controller, controller.recordStopButton());
        runProgram(1.5);
        EXPECT_FALSE(controller.sequenceGrabber()->isRecording());
        ASSERT_EQ(1u, alerts.size());
        EXPECT_EQ(0u, alerts[0].rfind(alertText("RecordFailed")->UTF8String(), 0)) << alerts[0];
        EXPECT_STREQ("Record", controller.recordStopButton()->title()->UTF8String());
        EXPECT_TRUE(controller.capturingFileNameTextField()->isHidden());
        EXPECT_TRUE(controller.codecButton()->isEnabled());
        EXPECT_TRUE(moviesLeft().empty()) << moviesLeft().front();
        alerts.clear();
    }
    quit(controller);
}

// The luma the preview shows at its centre, as a repaint draws it now.
NSUInteger previewLuma(VlnOpenGLView* view)
{
    NSBitmapImageRep* rep = view->bitmapImageRepForCachingDisplayInRect(view->bounds());
    view->cacheDisplayInRect(view->bounds(), rep);
    NSUInteger pixel[4] = {};
    rep->getPixel(pixel, int(rep->pixelsWide() / 2), int(rep->pixelsHigh() / 2));
    return pixel[1];
}

// The preview draws its own copy of the last picture's first field: the frame's memory (a ring slot the
// digitizer takes back, then reuses or unmaps) is never read after setData. The copy stays through a release of
// the box and a set-up of the same raster; another raster, or another input, shows black until its first frame.
TEST_F(CaptureProgram, PreviewRepaintsItsOwnCopyOfTheLastPicture)
{
    NSAutoreleasePool pool;
    VlnSGController controller;
    launch(controller);
    VlnOpenGLView* view = controller.liveWindow();
    const auto showFrame = [&] {
        // 2vuy lines: the first field white, the second black.
        auto frame = std::make_unique<std::vector<uint8_t>>(size_t(3840) * 1080);
        for (size_t line = 0; line < 1080; ++line)
            for (size_t x = 0; x < 3840; x += 2)
                (*frame)[line * 3840 + x] = 0x80, (*frame)[line * 3840 + x + 1] = line % 2 ? 0x10 : 0xEB;
        view->setData(frame->data());
        std::fill(frame->begin(), frame->end(), uint8_t(0x10));  // the slot refilled with another picture
    };                                                            // ... and gone
    view->setupOpenGL(1920, 1080, false);
    showFrame();
    EXPECT_GE(previewLuma(view), 250u);
    view->isDataValid(false);
    EXPECT_GE(previewLuma(view), 250u) << "a released box leaves the last picture";
    view->setupOpenGL(1920, 1080, false);
    EXPECT_GE(previewLuma(view), 250u) << "the same input chosen again after a stop";
    view->clearPicture();
    EXPECT_LE(previewLuma(view), 5u);
    showFrame();
    view->setupOpenGL(1280, 720, false);
    EXPECT_LE(previewLuma(view), 5u);
    // A 10-bit picture, drawn by the shader's 'v210' program: the first field white, the second black.
    view->setupOpenGL(1920, 1080, true);
    constexpr size_t kWordsPerLine = 1280;  // 1920 pixels in groups of six, four words each
    std::vector<uint32_t> words(kWordsPerLine * 1080);
    for (size_t line = 0; line < 1080; ++line) {
        const uint32_t y = line % 2 ? 64 : 940, c = 512;
        for (size_t w = 0; w < kWordsPerLine; w += 2) {
            words[line * kWordsPerLine + w] = c | y << 10 | c << 20;  // Cb Y Cr, then Y Cb Y, and so on
            words[line * kWordsPerLine + w + 1] = y | c << 10 | y << 20;
        }
    }
    view->setData(words.data());
    EXPECT_GE(previewLuma(view), 250u);
    quit(controller);
}

// Each kind of input chosen from the menu previews: its frames reach the preview, 10-bit ones as 'v210', and the
// writer gets the input's scan mode.
TEST_F(CaptureProgram, EveryKindOfInputPreviews)
{
    struct Case {
        int standard;
        const char* input;
        bool tenBits;
        int width;
    };
    const Case cases[] = {{5, "1080i 50 YUV 8-bit", false, 1920}, {35, "1080p 25 YUV 8-bit", false, 1920},
        {7, "1080PsF 23.98 YUV 8-bit", false, 1920}, {4, "720p 59.94 YUV 8-bit", false, 1280},
        {0, "NTSC YUV 8-bit", false, 720}, {6, "1080i 59.94 YUV 10-bit", true, 1920}};
    NSAutoreleasePool pool;
    VlnSGController controller;
    launch(controller);
    for (const Case& c : cases) {
        feedSdi(c.standard);
        long input = inputNamed(controller, c.input);
        ASSERT_GE(input, 0) << c.input;
        controller.inputButton()->selectItemAtIndex(input);
        withTimeRunning([&] { controller.selectInput(controller.inputButton()); });
        runProgram(0.5);
        VlnSGVideoChan* video = controller.sequenceGrabber()->videoChannel();
        ASSERT_NE(nullptr, video);
        EXPECT_EQ(c.width, controller.sequenceGrabber()->getVideoRect()->right) << c.input;
        EXPECT_EQ(c.tenBits, video->is10Bits()) << c.input;
        OSType format = 0;
        long pitch = 0;
        video->getInputFormat(&format, &pitch);
        EXPECT_EQ(c.tenBits ? OSType('v210') : OSType('2vuy'), format) << c.input;
        EXPECT_TRUE(controller.liveWindow()->hasPicture()) << c.input;
        EXPECT_EQ(c.width <= 720, controller.isSD()) << c.input;
    }
    EXPECT_TRUE(alerts.empty()) << alerts.front();
    quit(controller);
}

// Standard Compression settings as the codec dialog stores them: the codec, and a data rate in bytes a second.
NSData* codecSettings(CodecType codec, long bytesPerSecond)
{
    ComponentInstance standard = OpenDefaultComponent(StandardCompressionType, StandardCompressionSubType);
    long preferences = scAllowEncodingWithCompressionSession;
    SCSetInfo(standard, scPreferenceFlagsType, &preferences);
    SCSpatialSettings spatial{codec, nullptr, 24, codecNormalQuality};
    SCTemporalSettings temporal{codecNormalQuality, Fixed(29.97 * 65536), 1};
    SCDataRateSettings dataRate{bytesPerSecond, 0, 0, 0};
    SCSetInfo(standard, scSpatialSettingsType, &spatial);
    SCSetInfo(standard, scTemporalSettingsType, &temporal);
    SCSetInfo(standard, scDataRateSettingsType, &dataRate);
    QTAtomContainer container = nullptr;
    SCGetSettingsAsAtomContainer(standard, &container);
    NSData* data = NSData::dataWithBytes(*container, NSUInteger(GetHandleSize(container)));
    QTDisposeAtomContainer(container);
    CloseComponent(standard);
    return data;
}

// 'v210' and MPEG-2 intra at 100 Mbit/s, chosen with the codec dialog before: every frame as sent (exactly in
// 'v210'), numbers consecutive.
TEST_F(CaptureProgram, RecordsInV210AndMpeg2Intra)
{
    feedSdi(k1080i5994);
    storeSetting("moviePath", NSString::string(movies.path()));
    storeSetting("captureVideoOnly", NSNumber::numberWithBool(true));
    struct Case {
        CodecType codec;
        const char* name;
    };
    for (const Case& c : {Case{'v210', "v210"}, Case{'Q701', "mpeg2"}}) {
        NSAutoreleasePool pool;
        storeSetting("codecSettings", codecSettings(c.codec, 12'500'000));
        storeSetting("codecHasBeenConfigured", NSNumber::numberWithBool(true));
        storeSetting("movieName", NSString::string(c.name));
        {
            VlnSGController controller;
            startOn(controller, "1080i 59.94 YUV 8-bit");
            EXPECT_EQ(c.codec, controller.sequenceGrabber()->compressor()->getCodec());
            press(controller, controller.recordStopButton());
            runProgram(1.0);
            press(controller, controller.recordStopButton());
            quit(controller);
        }
        ProbedMovie movie = probe(movies.file(std::string(c.name) + ".mov"));
        ASSERT_TRUE(movie.opened) << c.name;
        ASSERT_GE(movie.frames.size(), 20u) << c.name;
        std::vector<int64_t> numbers;
        if (c.codec == 'v210') {
            // Back to the 8 bits the input was captured in: exactly the pictures sent.
            for (const std::vector<uint8_t>& frame : movie.frames) {
                std::vector<uint8_t> eight = FrameGrabWriter::packed2vuy(frame.data(), 1920, 1080, 5120, 'v210');
                numbers.push_back(Hl40Testing::frameNumberIn(eight.data(), 1920, 1080, 2, 3840));
            }
        } else {
            for (const std::vector<uint8_t>& picture : decodeMpeg2(movie, 1920, 1080))
                numbers.push_back(picture.empty() ? -1 : Hl40Testing::frameNumberIn(picture.data(), 1920, 1080, 2, 3840));
        }
        ASSERT_GE(numbers[0], 0) << c.name << " " << movie.videoCodec << " " << movie.frames[0].size();
        for (size_t n = 1; n < numbers.size(); ++n)
            EXPECT_EQ(numbers[0] + int64_t(n), numbers[n]) << c.name << " " << n;
    }
    EXPECT_TRUE(alerts.empty()) << alerts.front();
}

// With sound: the movie has 16 tracks of 24-bit 48 kHz audio, the samples as the input carried them, one run
// without a gap; 8 and 2 tracks give as many. A track's gain set beforehand applies throughout; the third track's
// slider, moved to a quarter while recording, takes its new gain after one ramped block.
TEST_F(CaptureProgram, RecordsTheInputsSoundOnItsTracks)
{
    feedSdi(k1080i5994, true);
    storeSetting("moviePath", NSString::string(movies.path()));
    for (int tracks : {16, 8, 2}) {
        NSAutoreleasePool pool;
        storeSetting("numberOfAudioTracks", NSNumber::numberWithInteger(tracks));
        storeSetting("movieName", NSString::stringWithFormat("tracks%d", tracks));
        {
            VlnSGController controller;
            startOn(controller, "1080i 59.94 YUV 8-bit");
            controller.volumeControl().setVolumeTrack(2, 0.5f);
            controller.volumeControl().setVolumeTrack(3, 1.0f);  // the last run's slider move is kept
            runProgram(0.3);  // the change ramps over one block, then holds
            press(controller, controller.recordStopButton());
            runProgram(0.75);
            NSSlider* slider = controller.gainSlider(3);
            slider->setDoubleValue(VolumeControlTransformer::positionForGain(0.25));
            withTimeRunning([&] { slider->sendAction(slider->action(), slider->target()); });
            runProgram(0.75);
            press(controller, controller.recordStopButton());
            quit(controller);
        }
        const std::string path = movies.file("tracks" + std::to_string(tracks) + ".mov");
        // Sound and picture started together: the end edit hides at most one frame that was written.
        VideoFrames video = videoFrames(path);
        EXPECT_GT(video.written, 40) << tracks << " tracks";
        EXPECT_LE(video.written - video.shown, 1) << tracks << " tracks: " << video.shown << " of " << video.written;
        ProbedMovie movie = probe(path);
        ASSERT_TRUE(movie.opened);
        EXPECT_EQ(1, movie.audioStreams);
        EXPECT_EQ("pcm_s24le", movie.audioCodec);
        EXPECT_EQ(48000, movie.sampleRate);
        EXPECT_EQ(tracks, movie.audioChannels);
        size_t frames = movie.audio.size() / (3 * size_t(tracks));
        ASSERT_GT(frames, 48000u);
        auto sample = [&](size_t f, int c) {
            const uint8_t* p = movie.audio.data() + (f * size_t(tracks) + size_t(c)) * 3;
            return int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24);
        };
        // Each frame's place in the input, from its first channel: every other channel of that frame as sent (the
        // second at half gain), and the places consecutive.
        // The third track: full gain, then at most one block (1/30 s) of ramp, then a quarter to the end.
        enum Stage { kFull, kRamp, kQuarter } stage = kFull;
        size_t wrong = 0, breaks = 0, rampFrames = 0, quarterFrames = 0;
        uint64_t previous = 0;
        // The sound starts with the picture: silence while the sound was not heard yet, at most two frames' worth.
        size_t heard = 0;
        while (heard < frames && std::all_of(movie.audio.begin() + long(heard * 3 * size_t(tracks)),
                   movie.audio.begin() + long((heard + 1) * 3 * size_t(tracks)), [](uint8_t b) { return b == 0; }))
            ++heard;
        EXPECT_LE(heard, 3204u) << tracks << " tracks";
        // In step: the sound heard with each picture is the input's sound of that picture, within half a frame.
        const int64_t firstPicture = Hl40Testing::frameNumberIn(movie.frames[0].data(), 1920, 1080, 2, 3840);
        for (size_t f : {heard, frames / 2, frames - 1})
            EXPECT_NEAR(inputFrameOf(inputPlace(sample(f, 0))), double(firstPicture) + double(f) * 5 / 8008, 0.5)
                << tracks << " tracks, sample " << f;
        for (size_t f = heard; f < frames; ++f) {
            uint64_t k = inputPlace(sample(f, 0));
            if (f > heard && k != (previous + 1) % (1u << 24) && breaks++ == 0)
                ADD_FAILURE() << tracks << " tracks: the input's audio jumps at frame " << f << " of " << frames
                              << ", by " << int64_t(k - previous - 1) << " samples";
            previous = k;
            auto near = [&](int c, double gain) {
                int64_t expected = int64_t(double(sampleValue(k, c) >> 8) * gain);
                return std::abs(int64_t(sample(f, c) >> 8) - expected) <= 1;
            };
            for (int c = 1; c < tracks; ++c)
                if (c != 2 && !near(c, c == 1 ? 0.5 : 1.0))
                    ++wrong;
            if (tracks < 3)
                continue;
            if (stage != kQuarter && near(2, 0.25) && !near(2, 1.0))
                stage = kQuarter;
            else if (stage == kFull && !near(2, 1.0))
                stage = kRamp;
            else if (stage == kQuarter && !near(2, 0.25))
                ++wrong;
            rampFrames += stage == kRamp;
            quarterFrames += stage == kQuarter;
        }
        if (tracks >= 3) {
            EXPECT_LE(rampFrames, 1600u) << tracks << " tracks";
            EXPECT_GT(quarterFrames, 24000u) << tracks << " tracks";
            EXPECT_LT(quarterFrames, frames - 24000) << tracks << " tracks";
        }
        EXPECT_EQ(0u, breaks) << tracks << " tracks";
        EXPECT_EQ(0u, wrong) << tracks << " tracks";
    }
    EXPECT_TRUE(alerts.empty()) << alerts.front();
}

// The sound gathered before a stop belongs to the recording wherever the stop falls between two deliveries of
// sound: the end edit hides at most one written frame.
TEST_F(CaptureProgram, TheSoundGatheredBeforeAStopEndsWithThePicture)
{
    feedSdi(k1080i5994, true);
    storeSetting("moviePath", NSString::string(movies.path()));
    storeSetting("numberOfAudioTracks", NSNumber::numberWithInteger(2));
    for (int phase : {0, 1, 2}) {
        NSAutoreleasePool pool;
        const std::string name = "stop" + std::to_string(phase);
        storeSetting("movieName", NSString::string(name));
        {
            VlnSGController controller;
            startOn(controller, "1080i 59.94 YUV 8-bit");
            press(controller, controller.recordStopButton());
            runProgram(0.6 + phase / 30.0);
            press(controller, controller.recordStopButton());
            quit(controller);
        }
        VideoFrames video = videoFrames(movies.file(name + ".mov"));
        EXPECT_GT(video.written, 10) << name;
        EXPECT_LE(video.written - video.shown, 1) << name << ": " << video.shown << " of " << video.written;
    }
    EXPECT_TRUE(alerts.empty()) << alerts.front();
}

// Run from the build tree without being told where, the program finds the components built with it through its
// bundle.
TEST(CaptureBundle, FindsTheBuildsComponentsWithoutTheEnvironment)
{
    const char* given = getenv("HL40_BUNDLE_PATH_QUICKTIME");
    const std::string saved = given ? given : "";
    unsetenv("HL40_BUNDLE_PATH_QUICKTIME");
    HL40BundleSetMainBundlePath(HL40_CAPTURE_BUNDLE);
    HL40PreferencesSetRoot("/nonexistent");  // nothing in the user's or the system's folders
    CFArrayRef bundles = HL40BundleCopyBundlesOfKind(kHL40BundleKindQuickTime, CFSTR("component"));
    HL40PreferencesSetRoot(nullptr);
    HL40BundleSetMainBundlePath(nullptr);
    if (given)
        setenv("HL40_BUNDLE_PATH_QUICKTIME", saved.c_str(), 1);
    std::vector<std::string> found;
    for (CFIndex i = 0; i < CFArrayGetCount(bundles); ++i) {
        auto bundle = static_cast<CFBundleRef>(const_cast<void*>(CFArrayGetValueAtIndex(bundles, i)));
        CFURLRef url = CFBundleCopyBundleURL(bundle);
        char path[PATH_MAX] = "";
        CFURLGetFileSystemRepresentation(url, true, reinterpret_cast<UInt8*>(path), sizeof path);
        CFRelease(url);
        found.push_back(std::filesystem::path(path).filename());
    }
    CFRelease(bundles);
    for (const char* component : {"VideoDigitizer.component", "Clock.component", "MPEG2IFrame.component"})
        EXPECT_NE(std::find(found.begin(), found.end(), component), found.end()) << component;
}

class CaptureProgramWithoutBox : public CaptureProgram {
protected:
    std::string boxes() const override { return "none"; }
};

TEST_F(CaptureProgramWithoutBox, StartsWithAnEmptyMenuAfterSayingSo)
{
    NSAutoreleasePool pool;
    VlnSGController controller;
    launch(controller);
    EXPECT_EQ(0, controller.inputButton()->numberOfItems());
    // Told once, whatever else start-up finds missing with the box.
    EXPECT_EQ(expectedAlerts({"NoInputFound"}), alerts);
    EXPECT_NE(nullptr, controller.sequenceGrabber());
    // Nothing to record, set a codec for or grab from.
    EXPECT_FALSE(controller.recordStopButton()->isEnabled());
    EXPECT_FALSE(controller.codecButton()->isEnabled());
    EXPECT_FALSE(controller.grabButton()->isEnabled());
    quit(controller);
}

// Record without a box (the button's action reached all the same) says why it cannot record, leaves the window as it
// was and no file behind: neither the movie's temporary file nor, at the next try, an unfinished recording.
TEST_F(CaptureProgramWithoutBox, ARecordWithoutABoxSaysWhyAndLeavesNoFile)
{
    storeSetting("moviePath", NSString::string(movies.path()));
    NSAutoreleasePool pool;
    VlnSGController controller;
    launch(controller);
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        alerts.clear();
        press(controller, controller.recordStopButton());
        runProgram(1.5);
        EXPECT_FALSE(controller.sequenceGrabber()->isRecording());
        EXPECT_EQ((std::vector<std::string>{std::string(alertText("RecordFailed")->UTF8String()) + "\n" +
                                            alertText("RecordNoInput")->UTF8String() + " (error -9402)"}),
                  alerts);
        EXPECT_STREQ("Record", controller.recordStopButton()->title()->UTF8String());
        EXPECT_TRUE(controller.capturingFileNameTextField()->isHidden());
        EXPECT_FALSE(controller.codecButton()->isEnabled());
        EXPECT_TRUE(moviesLeft().empty()) << moviesLeft().front();
    }
    quit(controller);
}

}  // namespace
