// The player's window driven through its controls on the emulated box, on the virtual clock, with the machine's
// recorder on the SDI output: what left the box compared with the movie. Last, a person's pointer and keys into the
// real windows: a movie opened through File > Open and played, Next Frame clicked after a grab's options window.
#include "PlayerFixture.h"
#include "TestMovies.h"

#include "FastForwardClass.h"
#include "FrameGrabDelegate.h"
#include "JogBarClass.h"
#include "VuMeterClass.h"
#include "ScrubingBarClass.h"
#include "TimecodeEditorClass.h"

#include <AppKit/NSBitmapImageRep.h>
#include <CoreVideo/CoreVideo.h>
#include <Foundation/NSData.h>
#include "VlnOpenGLView.h"

#include <Person.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>

namespace {

constexpr int kWidth = 720, kHeight = 486, kFrames = 24;
constexpr size_t kFrameBytes = size_t(kWidth) * kHeight * 2;

// 2vuy bytes of frame n: every frame different, every line different.
std::vector<uint8_t> sourceFrame(int n)
{
    std::vector<uint8_t> bytes(kFrameBytes);
    for (int row = 0; row < kHeight; ++row) {
        for (int pair = 0; pair < kWidth / 2; ++pair) {
            uint8_t* p = &bytes[(size_t(row) * kWidth / 2 + pair) * 4];
            uint8_t luma = uint8_t(16 + (row + pair + n * 9) % 219);
            p[0] = uint8_t(128 + n), p[1] = luma, p[2] = uint8_t(128 - n), p[3] = luma;
        }
    }
    return bytes;
}

// The movie: kFrames of those pictures at 29.97, 1 kHz on channel 1 and 3 kHz on channel 2.
std::string numberedMovie()
{
    std::filesystem::path raw = LopakiTestMovies::folder() / "numbered.uyvy";
    if (!std::filesystem::exists(raw)) {
        std::ofstream out(raw, std::ios::binary);
        for (int n = 0; n < kFrames; ++n) {
            std::vector<uint8_t> frame = sourceFrame(n);
            out.write(reinterpret_cast<const char*>(frame.data()), std::streamsize(frame.size()));
        }
    }
    return LopakiTestMovies::make(
        "numbered.mov", "-f rawvideo -pix_fmt uyvy422 -s 720x486 -r 30000/1001 -i '" + raw.string() +
                            "' -f lavfi -i sine=frequency=1000:sample_rate=48000 -f lavfi -i sine=frequency=3000:sample_rate=48000 "
                            "-filter_complex '[1:a][2:a]join=inputs=2:channel_layout=stereo[a]' -map 0:v -map '[a]' "
                            "-shortest -c:v rawvideo -tag:v 2vuy -c:a pcm_s24le");
}

// The recording's pictures as the box's own bytes, and its 16 channels of audio.
std::vector<std::vector<uint8_t>> recordedPictures(const std::string& movie)
{
    std::string raw = movie + ".raw";
    std::string command = "ffmpeg -loglevel error -y -i '" + movie + "' -map 0:v -f rawvideo '" + raw + "'";
    std::vector<std::vector<uint8_t>> pictures;
    if (std::system(command.c_str()) != 0)
        return pictures;
    std::ifstream in(raw, std::ios::binary);
    std::vector<uint8_t> picture(kFrameBytes);
    while (in.read(reinterpret_cast<char*>(picture.data()), std::streamsize(picture.size())))
        pictures.push_back(picture);
    return pictures;
}

std::vector<int32_t> recordedAudio(const std::string& movie)
{
    std::string pcm = movie + ".pcm";
    std::string command = "ffmpeg -loglevel error -y -i '" + movie + "' -map 0:a -f s32le '" + pcm + "'";
    std::vector<int32_t> samples;
    if (std::system(command.c_str()) != 0)
        return samples;
    std::ifstream in(pcm, std::ios::binary | std::ios::ate);
    samples.resize(size_t(in.tellg()) / 4);
    in.seekg(0);
    in.read(reinterpret_cast<char*>(samples.data()), std::streamsize(samples.size() * 4));
    return samples;
}

// The movie frame a picture is, byte for byte, or -1.
int frameOf(const std::vector<uint8_t>& picture)
{
    static const std::vector<std::vector<uint8_t>> frames = [] {
        std::vector<std::vector<uint8_t>> all;
        for (int n = 0; n < kFrames; ++n)
            all.push_back(sourceFrame(n));
        return all;
    }();
    for (int n = 0; n < kFrames; ++n)
        if (picture == frames[size_t(n)])
            return n;
    return -1;
}

// The movie frame the preview shows, read back from a repaint: frame n's chroma (Cb 128 + n, Cr 128 - n) makes blue
// exceed red by 3.614 n wherever neither is clipped; -1 for a picture without the frames' spread of luma (the blank
// grey of an empty view).
int frameInPreview(VlnOpenGLView* preview)
{
    NSBitmapImageRep* shot = preview->bitmapImageRepForCachingDisplayInRect(preview->bounds());
    preview->cacheDisplayInRect(preview->bounds(), shot);
    std::vector<int> blueOverRed;
    int darkest = 255, brightest = 0;
    NSInteger w = shot->pixelsWide(), h = shot->pixelsHigh();
    for (NSInteger y = h / 4; y < h * 3 / 4; y += 2) {
        for (NSInteger x = w / 4; x < w * 3 / 4; x += 2) {
            NSUInteger p[4];
            shot->getPixel(p, x, y);
            blueOverRed.push_back(int(p[2]) - int(p[0]));
            darkest = std::min(darkest, int(p[1]));
            brightest = std::max(brightest, int(p[1]));
        }
    }
    if (blueOverRed.empty() || brightest - darkest < 100)
        return -1;
    std::nth_element(blueOverRed.begin(), blueOverRed.begin() + long(blueOverRed.size() / 2), blueOverRed.end());
    return int(std::lround(blueOverRed[blueOverRed.size() / 2] / 3.614));
}

class Playback : public PlayerFixture {
protected:
    void SetUp() override
    {
        PlayerFixture::SetUp();
        char folder[] = "/tmp/lopaki-recording-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        m_folder = folder;
        movie = numberedMovie();
        ASSERT_FALSE(movie.empty());
    }
    void TearDown() override
    {
        PlayerFixture::TearDown();
        std::filesystem::remove_all(m_folder);
    }
    // Opens the movie in a window that is then the main one.
    MainWindowClass* openWindow()
    {
        MyDocument* document = nullptr;
        EXPECT_EQ(open(movie, true, &document), 0);
        if (!document)
            return nullptr;
        auto* controller = static_cast<MainWindowClass*>(document->windowControllers()->objectAtIndex(0));
        // The X server's activation of the new window (and of the windows of earlier tests going) settles first:
        // a player window that stops being main stops playing.
        runFor(0.5);
        EXPECT_TRUE(controller->window()->isMainWindow());
        return controller;
    }
    std::string startRecording()
    {
        std::string sdi = m_folder + "/sdi.mov";
        EXPECT_NE(machine().recordOutput(0, {sdi, {}}), nullptr);
        return sdi;
    }
    void stopRecording()
    {
        std::string error;
        withTimeRunning([&] { EXPECT_TRUE(machine().stopRecording(0, &error).has_value()); });
        EXPECT_EQ(error, "");
    }
    // The movie frames the recorded pictures were, in order, each run of one picture counted once.
    static std::vector<int> framesShown(const std::vector<std::vector<uint8_t>>& pictures)
    {
        std::vector<int> frames;
        for (const auto& picture : pictures)
            frames.push_back(frameOf(picture));
        return frames;
    }

    // Serves the main loop for `seconds` and gives the informative texts of the alerts on screen, sheets included,
    // just before its end (which cancels them).
    std::vector<std::string> alertsAfter(double seconds)
    {
        std::vector<std::string> shown;
        CFRunLoopTimerContext context{0, &shown, nullptr, nullptr, nullptr};
        CFRunLoopTimerRef timer = CFRunLoopTimerCreate(
            nullptr, CFAbsoluteTimeGetCurrent() + seconds - 0.05, 0, 0, 0,
            [](CFRunLoopTimerRef, void* info) {
                for (QWidget* widget : QApplication::allWidgets())
                    if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
                        static_cast<std::vector<std::string>*>(info)->push_back(box->informativeText().toStdString());
            },
            &context);
        CFRunLoopAddTimer(CFRunLoopGetMain(), timer, kCFRunLoopCommonModes);
        runFor(seconds);
        CFRunLoopTimerInvalidate(timer);
        CFRelease(timer);
        return shown;
    }
    size_t alertsShownAfter(double seconds) { return alertsAfter(seconds).size(); }

    std::string movie;
    std::string m_folder;
};

TEST_F(Playback, PlayPutsOutEveryFrameOnceInOrderAndLoopsWithoutAGapWithEachToneOnItsChannel)
{
    std::string sdi = startRecording();
    MainWindowClass* window = openWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->hardwarePresent());
    ASSERT_TRUE(window->isLooping());
    press(window->window(), "Play");
    EXPECT_TRUE(window->isPlaying());
    runFor(2.0);  // 24 frames at 29.97, twice and more
    press(window->window(), "Play");
    EXPECT_FALSE(window->isPlaying());
    runFor(0.2);
    stopRecording();

    // From the first frame 1 on: 1 to 23, then 0 to 23 again, each once.
    std::vector<int> frames = framesShown(recordedPictures(sdi));
    ASSERT_FALSE(frames.empty());
    auto shown = std::find(frames.begin(), frames.end(), 1);
    ASSERT_NE(shown, frames.end()) << "frame 1 never left the box";
    for (int step = 1; step < 2 * kFrames; ++step, ++shown) {
        ASSERT_NE(shown, frames.end());
        EXPECT_EQ(*shown, step % kFrames) << "picture " << (shown - frames.begin());
    }

    // Past the fade-in, channel 1 carries 1 kHz and channel 2 3 kHz (zero crossings per second), the others
    // nothing.
    std::vector<int32_t> audio = recordedAudio(sdi);
    size_t count = audio.size() / 16;
    ASSERT_GT(count, 48000u / 2);
    size_t loud = 0, begin = 0;
    while (begin < count && std::abs(audio[begin * 16]) < (1 << 24))
        ++begin;
    begin += 4800;
    size_t end = std::min(count, begin + 24000);
    ASSERT_LT(begin, end);
    for (int channel = 0; channel < 16; ++channel) {
        int crossings = 0;
        double energy = 0;
        for (size_t i = begin + 1; i < end; ++i) {
            int32_t a = audio[(i - 1) * 16 + channel], b = audio[i * 16 + channel];
            crossings += (a < 0) != (b < 0);
            energy += std::abs(double(b));
        }
        double perSecond = crossings * 48000.0 / double(end - begin);
        if (channel == 0)
            EXPECT_NEAR(perSecond, 2000, 100);
        else if (channel == 1)
            EXPECT_NEAR(perSecond, 6000, 300);
        else
            EXPECT_EQ(energy, 0) << "channel " << channel + 1;
        loud += energy > 0;
    }
    EXPECT_EQ(loud, 2u);
}

TEST_F(Playback, ScrubJogAndShuttlePutOutTheAskedFrameAndThePreviewFollows)
{
    MainWindowClass* window = openWindow();
    ASSERT_NE(window, nullptr);
    std::string sdi = startRecording();
    act([&] { window->scrubAtFrame(7); });
    runFor(0.3);
    EXPECT_EQ(window->liveWindow()->drawnFrameNumber(), 8);  // the preview numbers frames from 1
    act([&] { window->incrementCurrentFrame(5); });  // the jog's step
    runFor(0.3);
    EXPECT_EQ(window->currentFrame(), 12);
    press(window->window(), "Fast Forward");  // +2 a step from 12 to the end
    runFor(1.0);
    EXPECT_FALSE(window->fastForward()->isPlaying());
    EXPECT_EQ(window->currentFrame(), kFrames - 1);
    stopRecording();

    std::vector<int> frames = framesShown(recordedPictures(sdi));
    std::vector<int> distinct;
    for (int frame : frames)
        if (frame >= 0 && (distinct.empty() || distinct.back() != frame))
            distinct.push_back(frame);
    // The frame on show, the scrubs, then the shuttle's steps of two from 12 (a scrub overtaken by the next one
    // is skipped), ending on the last frame.
    ASSERT_GE(distinct.size(), 5u);
    EXPECT_EQ(std::vector<int>(distinct.begin(), distinct.begin() + 3), (std::vector<int>{0, 7, 12}));
    EXPECT_EQ(distinct.back(), kFrames - 1);
    for (size_t i = 3; i + 1 < distinct.size(); ++i) {
        EXPECT_EQ(distinct[i] % 2, 0) << distinct[i];
        EXPECT_GT(distinct[i], distinct[i - 1]);
    }
}

TEST_F(Playback, ThePreviewKeepsItsLastFrameUnderAnAlertAndAfterAStop)
{
    MainWindowClass* window = openWindow();
    ASSERT_NE(window, nullptr);
    act([&] { window->scrubAtFrame(20); });
    runFor(0.3);
    ASSERT_EQ(window->liveWindow()->drawnFrameNumber(), 21);
    EXPECT_EQ(frameInPreview(window->liveWindow()), 20);

    act([&] { window->displayError(1); });  // a sheet on the window, left there
    runFor(0.2);
    EXPECT_EQ(frameInPreview(window->liveWindow()), 20) << "under the alert";

    press(window->window(), "Play");
    runFor(0.5);
    press(window->window(), "Play");
    runFor(0.3);
    int64_t drawn = window->liveWindow()->drawnFrameNumber();
    ASSERT_GT(drawn, 0);
    EXPECT_EQ(frameInPreview(window->liveWindow()), drawn - 1) << "after the stop";
}

// A v210 frame of one colour (10-bit Y 500, Cb 400, Cr 600) drawn by the preview in its 10-bit mode.
TEST_F(Playback, ThePreviewDrawsA10BitFrameInItsColours)
{
    constexpr uint32_t kY = 500, kCb = 400, kCr = 600;
    CVPixelBufferRef pixels = nullptr;
    ASSERT_EQ(CVPixelBufferCreate(nullptr, 1920, 1080, 'v210', nullptr, &pixels), kCVReturnSuccess);
    CVPixelBufferLockBaseAddress(pixels, 0);
    auto* base = static_cast<uint8_t*>(CVPixelBufferGetBaseAddress(pixels));
    size_t rowBytes = CVPixelBufferGetBytesPerRow(pixels);
    const uint32_t words[4] = {kCb | kY << 10 | kCr << 20, kY | kCb << 10 | kY << 20, kCr | kY << 10 | kCb << 20,
                               kY | kCr << 10 | kY << 20};
    for (size_t row = 0; row < 1080; ++row)
        for (size_t word = 0; word < rowBytes / 4; ++word)
            for (int byte = 0; byte < 4; ++byte)  // little-endian, as v210 is stored
                base[row * rowBytes + word * 4 + size_t(byte)] = uint8_t(words[word % 4] >> (8 * byte));
    CVPixelBufferUnlockBaseAddress(pixels, 0);
    DecompressedBuffer* frame = DecompressedBuffer::bufferWithPixelBuffer(pixels, 1);
    CVPixelBufferRelease(pixels);
    frame->retainPixelBuffer();  // the preview's hold

    NSRef<NSWindow> window = NSRef<NSWindow>::adopt(new NSWindow(NSMakeRect(0, 0, 480, 270), NSTitledWindowMask));
    auto preview = NSRef<VlnOpenGLView>::adopt(new VlnOpenGLView(NSMakeRect(0, 0, 480, 270)));
    window->contentView()->addSubview(preview);
    act([&] { window->makeKeyAndOrderFront(nullptr); });
    preview->setupOpenGL(1920, 1080);
    preview->setupCodecInfo(1920, 1080, true, 1.0f);
    preview->addBuffer(frame);
    preview->updateLiveWindow(3);
    NSBitmapImageRep* shot = renderView(preview);
    // BT.601 of Y 125, Cb 100, Cr 150 on the 8-bit scale.
    uint32_t colour = colourAt(shot, 240, 135);
    EXPECT_NEAR(int(colour >> 16), 161, 3) << std::hex << colour;
    EXPECT_NEAR(int(colour >> 8 & 0xFF), 119, 3) << std::hex << colour;
    EXPECT_NEAR(int(colour & 0xFF), 70, 3) << std::hex << colour;
    preview->terminateObject();
    act([&] { window->close(); });
}

TEST_F(Playback, AfterAStopThePositionIsTheFrameOnTheBoxAndSetInMarksIt)
{
    std::string sdi = startRecording();
    MainWindowClass* window = openWindow();
    ASSERT_NE(window, nullptr);
    press(window->window(), "Play");
    runFor(0.5);
    // A position the preview reported just before the stop, still on its way to the main thread.
    int64_t stale = (window->currentFrame() + kFrames / 2) % kFrames;
    std::thread([&] { window->updateCurrentFrameNumber(stale); }).join();
    press(window->window(), "Play");
    runFor(0.3);
    int64_t position = window->currentFrame();
    if (position < kFrames - 1) {  // the last frame cannot be an in point
        press(window->window(), "Set In");
        EXPECT_EQ(window->inPointFrame(), position);
    }
    // Play goes on from the frame after it, and stops again.
    press(window->window(), "Play");
    runFor(0.4);
    press(window->window(), "Play");
    runFor(0.3);
    stopRecording();

    std::vector<int> frames = framesShown(recordedPictures(sdi));
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back(), window->currentFrame());
    // Through both stops the box skipped no frame and showed none older than one it had shown.
    std::vector<int> distinct;
    for (int frame : frames)
        if (frame >= 0 && (distinct.empty() || distinct.back() != frame))
            distinct.push_back(frame);
    ASSERT_GT(distinct.size(), size_t(kFrames / 2));
    for (size_t i = 1; i < distinct.size(); ++i)
        EXPECT_EQ(distinct[i], (distinct[i - 1] + 1) % kFrames) << ::testing::PrintToString(distinct);
}

// Plays stopped by the end of the movie, and by an error that each of the engine's three threads reported (with its
// stop request, as the feeders report a box that ran dry): the box, the preview and the position on one frame from
// then on, and one alert for the error, still up.
TEST_F(Playback, AfterTheEndOrAnErrorTheBoxThePreviewAndThePositionShowOneFrame)
{
    MainWindowClass* window = openWindow();
    ASSERT_NE(window, nullptr);
    auto expectOneFrame = [&](const std::string& sdi) {
        EXPECT_FALSE(window->isPlaying());
        const int64_t position = window->currentFrame();
        EXPECT_EQ(frameInPreview(window->liveWindow()), position);
        stopRecording();
        std::vector<int> frames = framesShown(recordedPictures(sdi));
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(frames.back(), position);
        // The stop shows no frame older than one the box already showed: the frames only go back where the play
        // looped to the first.
        for (size_t i = 1; i < frames.size(); ++i)
            EXPECT_TRUE(frames[i] >= frames[i - 1] || frames[i] == 0) << ::testing::PrintToString(frames);
    };

    act([&] { window->setIsLooping(false); });
    act([&] { window->scrubAtFrame(kFrames - 8); });
    std::string sdi = startRecording();
    press(window->window(), "Play");
    EXPECT_EQ(alertsShownAfter(1.0), 0u);
    EXPECT_EQ(window->currentFrame(), kFrames - 1);
    expectOneFrame(sdi);

    act([&] { window->setIsLooping(true); });
    sdi = startRecording();
    press(window->window(), "Play");
    runFor(0.5);
    // The preview's position lags the box by a few frames when the error comes, as under load.
    const int64_t lagging = (window->currentFrame() + kFrames - 3) % kFrames;
    std::thread([window, lagging] {
        window->updateCurrentFrameNumber(lagging);
        for (int reporter = 0; reporter < 3; ++reporter) {
            window->displayError(1);
            window->sendStopRequest();
        }
    }).join();
    EXPECT_EQ(alertsShownAfter(0.5), 1u);
    expectOneFrame(sdi);
}

// Fast Reverse (-2 a step) from the last frame, then Fast Forward once (-1) while the box takes a third of a second
// for each frame, as behind a busy computer: every frame of the run still reaches the box, in steps of two and then
// of one, none skipped at the change, down to the first frame.
TEST_F(Playback, ChangingTheShuttlesSpeedKeepsTheFrameSequence)
{
    MainWindowClass* window = openWindow();
    ASSERT_NE(window, nullptr);
    act([&] { window->scrubAtFrame(kFrames - 1); });
    runFor(0.3);
    std::string sdi = startRecording();
    press(window->window(), "Fast Reverse");
    runFor(4.5 / 29.97);
    press(window->window(), "Fast Forward");
    EXPECT_EQ(window->fastForward()->speed(), -1);
    box().setFaults({.gpDmaBytesPerSecond = 3 * kFrameBytes});
    runFor(0.7);
    box().setFaults({});
    runFor(2.0);
    EXPECT_FALSE(window->fastForward()->isPlaying());
    stopRecording();

    std::vector<int> distinct;
    for (int frame : framesShown(recordedPictures(sdi)))
        if (frame >= 0 && (distinct.empty() || distinct.back() != frame))
            distinct.push_back(frame);
    ASSERT_FALSE(distinct.empty());
    EXPECT_EQ(distinct.front(), kFrames - 1) << ::testing::PrintToString(distinct);
    EXPECT_EQ(distinct.back(), 0) << ::testing::PrintToString(distinct);
    size_t twos = 0, ones = 0;
    for (size_t i = 1; i < distinct.size(); ++i) {
        const int step = distinct[i - 1] - distinct[i];
        EXPECT_TRUE(step == 2 ? ones == 0 : step == 1) << ::testing::PrintToString(distinct);
        (step == 2 ? twos : ones)++;
    }
    EXPECT_GE(twos, 2u) << ::testing::PrintToString(distinct);
    EXPECT_GE(ones, 5u) << ::testing::PrintToString(distinct);
}

// Levels the feeder measured before a stop reach the main loop after it, and the stop's scrub plays a block of
// sound: neither shows on the meters, which stay silent until the next play.
TEST_F(Playback, AfterAStopTheMetersStaySilentUntilTheNextPlay)
{
    MainWindowClass* window = openWindow();
    ASSERT_NE(window, nullptr);
    VuMeterClass* meter = window->vuMeter();
    auto silent = [meter] {
        for (int column = 0; column < VuMeterClass::kColumns; ++column)
            if (meter->value(column).VuResult > -40.0f || meter->value(column).peakResult > -40.0f)
                return false;
        return true;
    };
    for (int play = 0; play < 3; ++play) {
        press(window->window(), "Play");
        runFor(0.5);
        EXPECT_GT(meter->value(0).VuResult, -40.0f) << "play " << play;  // the 1 kHz tone on channel 1
        press(window->window(), "Play");
        runFor(2.5);
        EXPECT_TRUE(silent()) << "play " << play << ", 2.5 s after the stop";
        act([&] { window->incrementCurrentFrame(1); });
        runFor(2.5);
        EXPECT_TRUE(silent()) << "play " << play << ", 5 s after the stop, a step later";
    }
}

// A movie cut short plays its whole frames, then stops: the Play button is off under the alert, which comes within
// a second of machine time and names the file and the frame past its end below the code's own text.
TEST_F(Playback, ACutMovieStopsWithAnAlertNamingTheFileAndTheCause)
{
    const std::string whole = m_folder + "/whole.mov";
    ASSERT_EQ(std::system(("ffmpeg -loglevel error -y -i '" + movie + "' -c copy -movflags +faststart '" + whole +
                           "'").c_str()),
              0);
    movie = m_folder + "/cut.mov";
    std::filesystem::copy_file(whole, movie);
    std::filesystem::resize_file(movie, std::filesystem::file_size(movie) * 55 / 100);
    MainWindowClass* window = openWindow();
    ASSERT_NE(window, nullptr);
    act([&] { window->setIsLooping(false); });
    press(window->window(), "Play");
    // The movie's whole frames take under half a second; the alert follows within a second.
    const std::vector<std::string> alerts = alertsAfter(1.5);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_FALSE(window->isPlaying());
    EXPECT_EQ(button(window->window(), "Play")->state(), NSOffState);
    EXPECT_EQ(alerts[0].rfind("The file is not a movie that can be played (error 5).", 0), 0u) << alerts[0];
    EXPECT_NE(alerts[0].find("\"cut.mov\": frame "), std::string::npos) << alerts[0];
    EXPECT_NE(alerts[0].find("lies past the end of the file: it was cut short."), std::string::npos) << alerts[0];
}

TEST_F(Playback, ASecondMovieOpenedDuringPlayLeavesTheFirstPlaying)
{
    MainWindowClass* first = openWindow();
    ASSERT_NE(first, nullptr);
    press(first->window(), "Play");
    runFor(0.3);
    ASSERT_TRUE(first->isPlaying());
    EXPECT_EQ(open(LopakiTestMovies::ntsc("second.mov"), false), 0);
    runFor(0.3);
    EXPECT_TRUE(first->isPlaying());
    EXPECT_TRUE(first->engine()->isPlaying());
    press(first->window(), "Play");  // stops
    runFor(0.3);
    EXPECT_FALSE(first->isPlaying());
}

TEST_F(Playback, AGrabHoldsTheFrameOnShowAtTheOutputWidth)
{
    delegate->setDisplayFrameGrab(false);
    delegate->setGrabPath(NSString::string(m_folder + "/grab"));
    MainWindowClass* window = openWindow();
    ASSERT_NE(window, nullptr);
    act([&] { window->scrubAtFrame(5); });
    runFor(0.3);
    press(window->window(), "Grab Frame");
    runFor(0.3);
    EXPECT_TRUE(window->isGrabEnabled());
    NSBitmapImageRep* grabbed =
        NSBitmapImageRep::imageRepWithData(NSData::dataWithContentsOfFile(NSString::string(m_folder + "/grab.png")));
    ASSERT_NE(grabbed, nullptr);
    EXPECT_EQ(grabbed->pixelsWide(), window->outputWidth());
    EXPECT_EQ(grabbed->pixelsHigh(), kHeight);
    // Frame 5's first line: Cb 133, Cr 123, luma rising from 61 (BT.601): a grey with a touch of blue.
    NSUInteger pixel[4];
    grabbed->getPixel(pixel, 0, 0);
    EXPECT_NEAR(double(pixel[0]), 1.164 * (61 - 16) + 1.596 * (123 - 128), 3);
    EXPECT_NEAR(double(pixel[2]), 1.164 * (61 - 16) + 2.018 * (133 - 128), 3);
}

TEST_F(Playback, MutingKeepsAVolumeChangeSilentUntilUnmuted)
{
    MainWindowClass* window = openWindow();
    ASSERT_NE(window, nullptr);
    act([&] {
        window->setMuteAudio(true);
        window->setMasterVolume(600);
    });
    std::string sdi = startRecording();
    press(window->window(), "Play");
    runFor(1.0);
    press(window->window(), "Play");
    stopRecording();
    std::vector<int32_t> audio = recordedAudio(sdi);
    ASSERT_FALSE(audio.empty());
    EXPECT_TRUE(std::all_of(audio.begin(), audio.end(), [](int32_t s) { return s == 0; }));
    EXPECT_DOUBLE_EQ(window->masterVolume(), 600);
}

}  // namespace

namespace {

TEST_F(Playback, InAndOutPointsStayInOrderAndScrubsStayInTheMovie)
{
    MainWindowClass* window = openWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->outPointFrame(), kFrames - 1);
    EXPECT_EQ(window->inPointEditor()->minIndex(), 0);
    EXPECT_EQ(window->inPointEditor()->maxIndex(), kFrames - 2);
    EXPECT_EQ(window->outPointEditor()->minIndex(), 1);
    EXPECT_EQ(window->outPointEditor()->maxIndex(), kFrames - 1);
    act([&] { window->scrubAtFrame(-5); });
    EXPECT_EQ(window->currentFrame(), 0);
    act([&] { window->scrubAtFrame(5000); });
    EXPECT_EQ(window->currentFrame(), kFrames - 1);

    act([&] {
        window->setInPointFrame(10);
        window->setOutPointFrame(20);
        window->setInPointFrame(20);   // refused: not before the out point
        window->setOutPointFrame(10);  // refused: not after the in point
    });
    EXPECT_EQ(window->inPointFrame(), 10);
    EXPECT_EQ(window->outPointFrame(), 20);
    EXPECT_EQ(window->inToOutDuration(), 11);
    EXPECT_EQ(window->scrubingBar()->inPoint(), 10);
    EXPECT_EQ(window->outPointEditor()->minIndex(), 11);
    const struct {
        int64_t current;
        bool canIn, canOut;
    } cases[] = {{15, true, true}, {22, false, true}, {5, true, false}, {20, false, true}, {10, true, false}};
    for (const auto& c : cases) {
        act([&] { window->scrubAtFrame(c.current); });
        EXPECT_EQ(window->canSetInPoint(), c.canIn) << c.current;
        EXPECT_EQ(window->canSetOutPoint(), c.canOut) << c.current;
    }
    act([&] {
        window->scrubAtFrame(15);
        window->takeInPointButtonPressed(nullptr);
    });
    EXPECT_EQ(window->inPointFrame(), 15);
    EXPECT_EQ(window->inToOutDuration(), 20 - 15 + 1);
}

}  // namespace

namespace {

TEST_F(Playback, CallbackEffectsReachTheViewsInCallOrderAndNoneAfterTheWindowClosed)
{
    MainWindowClass* window = openWindow();
    ASSERT_NE(window, nullptr);
    NSRef<MainWindowClass> kept(window);
    NSRef<VuMeterClass> meter(window->vuMeter());
    AudioVuMeterValueMono loud[16], quiet[16];
    for (int i = 0; i < 16; ++i)
        loud[i] = {-3.0f, -1.0f, false}, quiet[i] = {-30.0f, -20.0f, false};
    act([&] { window->setIsPlaying(true); });  // the meters show a play's levels
    std::thread([&] {
        window->updateVuMeter(loud);
        window->updateVuMeter(quiet);
    }).join();
    EXPECT_NE(meter->value(0).VuResult, -30.0f);  // nothing until the main loop runs
    runFor(0.05);
    EXPECT_EQ(meter->value(0).VuResult, -30.0f);

    act([&] { window->window()->close(); });
    std::thread([&] { window->updateVuMeter(loud); }).join();
    runFor(0.05);
    EXPECT_EQ(meter->value(0).VuResult, -30.0f);
}

}  // namespace

// The player as a person uses it: the pointer and keys through the X server into its real windows, the program
// launched (its menu bar drawn), machine time running.
class PersonPlayback : public Playback {
protected:
    void SetUp() override
    {
        Playback::SetUp();
        if (!Person::available())
            GTEST_SKIP() << "no X display with XTest";
        NSApp->setMainMenu(delegate->makeMainMenu());
    }
    void TearDown() override
    {
        NSApp->setMainMenu(nullptr);
        Playback::TearDown();
    }
    // Runs the program with the person's steps once it has launched; it ends after them.
    void asAPerson(const std::function<void()>& steps)
    {
        withTimeRunning([&steps] {
            CFRunLoopTimerContext context{};
            context.info = const_cast<std::function<void()>*>(&steps);
            CFRunLoopTimerRef timer = CFRunLoopTimerCreate(
                nullptr, CFAbsoluteTimeGetCurrent() + 0.3, 0, 0, 0,
                [](CFRunLoopTimerRef, void* info) {
                    (*static_cast<std::function<void()>*>(info))();
                    NSApp->terminate(nullptr);
                },
                &context);
            CFRunLoopAddTimer(CFRunLoopGetMain(), timer, kCFRunLoopCommonModes);
            NSApp->run();
            CFRunLoopTimerInvalidate(timer);
            CFRelease(timer);
        });
    }
};

TEST_F(PersonPlayback, FileOpenInTheMenuBarOpensTheTypedMovieWhosePlayButtonMovesTheBox)
{
    ASSERT_EQ(documentCount(), 0u);
    std::string sdi = startRecording();
    MainWindowClass* window = nullptr;
    asAPerson([&] {
        // The open panel's run holds the click on the menu item until the panel is answered.
        Person::whenReady(Person::fileDialogIsOpen, [&] {
            Person::type(movie);
            Person::press("Return");
        });
        ASSERT_TRUE(Person::chooseMenuItem("File", "Open…")) << "File > Open… is not in the drawn menu bar";
        ASSERT_EQ(documentCount(), 1u) << "no movie opened from the open panel";
        auto* document =
            static_cast<NSDocument*>(NSDocumentController::sharedDocumentController()->documents()->objectAtIndex(0));
        window = static_cast<MainWindowClass*>(document->windowControllers()->objectAtIndex(0));
        ASSERT_TRUE(Person::waitUntilShown(window->window())) << "the movie's window did not appear";
        Person::click(button(window->window(), "Play"));
    });
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isPlaying()) << "Play did not take the click";
    runFor(1.0);  // machine time passes here, not while the person's events are served
    asAPerson([&] { Person::click(button(window->window(), "Play")); });
    EXPECT_FALSE(window->isPlaying());
    runFor(0.2);
    stopRecording();
    // The play left the box frame after frame: ten frames of the movie at least, each the one after the last.
    std::vector<int> frames = framesShown(recordedPictures(sdi));
    frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
    auto next = std::adjacent_find(frames.begin(), frames.end(), [](int a, int b) { return a >= 0 && b == a + 1; });
    EXPECT_GE(std::count_if(next, frames.end(), [](int f) { return f >= 0; }), 10) << "the box did not play the movie";
}

// The options window leaves the player window main, so the box keeps its frame under it; Next Frame after the grab
// moves the box on.
TEST_F(PersonPlayback, AfterAGrabThroughTheOptionsWindowNextFrameTakesTheClickAndMovesTheBox)
{
    delegate->setGrabPath(NSString::string(m_folder + "/grab"));
    MainWindowClass* window = openWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(window->currentFrame(), 0);
    std::string sdi = startRecording();
    asAPerson([&] {
        ASSERT_TRUE(Person::waitUntilShown(window->window()));
        NSWindow* options = window->frameGrabDelegate()->frameGrabWindow();
        // The options window's run holds the click on Grab Frame until OK ends it.
        Person::whenReady([options] { return options->isVisible(); }, [options] {
            Person::waitUntilShown(options);
            Person::click(button(options, "OK"));
        });
        Person::click(button(window->window(), "Grab Frame"));
        EXPECT_FALSE(options->isVisible()) << "OK did not end the options window";
        EXPECT_TRUE(Person::serveUntil([&] { return window->isGrabEnabled(); }, 10000)) << "the grab never ended";
        EXPECT_TRUE(window->window()->isMainWindow()) << "the options window took the box from the player window";
        Person::click(button(window->window(), "Next Frame"));
    });
    runFor(0.3);
    stopRecording();
    bool written = false;
    for (const auto& entry : std::filesystem::directory_iterator(m_folder))
        written |= entry.path().stem() == "grab";
    EXPECT_TRUE(written) << "the grab was not written";
    std::vector<int> frames = framesShown(recordedPictures(sdi));
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.front(), 0);
    EXPECT_EQ(frames.back(), 1) << "Next Frame after the grab did not move the box";
}

// Tab from the window's first control walks every control that takes the keys, the in and out points' editors (a
// stop at each of their four numbers) and the jog among them, and comes back round to the first; back-tab walks the
// same way back. The jog's arrow keys step the frame.
TEST_F(PersonPlayback, TabWalksEveryControlToTheJogAndRoundAndBackTabTheSameWayBack)
{
    MainWindowClass* window = openWindow();
    ASSERT_NE(window, nullptr);
    NSWindow* shown = window->window();
    NSView* first = button(shown, "Previous Frame");
    std::vector<NSView*> keyViews;
    std::function<void(NSView*)> collect = [&](NSView* view) {
        if (view->canBecomeKeyView())
            keyViews.push_back(view);
        NSArray* subviews = view->subviews();
        for (NSUInteger i = 0; i < subviews->count(); ++i)
            collect(static_cast<NSView*>(subviews->objectAtIndex(i)));
    };
    collect(shown->contentView());
    auto jog = std::find_if(keyViews.begin(), keyViews.end(), [](NSView* v) { return dynamic_cast<JogBarClass*>(v); });
    ASSERT_NE(jog, keyViews.end()) << "the jog takes no keys";
    // Each view the keys were on, once for a run of presses on it (an editor takes four).
    auto walk = [&](bool forward) {
        std::vector<NSView*> visited;
        for (int i = 0; i < 60 && (visited.empty() || visited.back() != first); ++i) {
            forward ? Person::press("Tab") : Person::pressWithShift("Tab");
            auto* now = dynamic_cast<NSView*>(shown->firstResponder());
            if (visited.empty() || visited.back() != now)
                visited.push_back(now);
        }
        return visited;
    };
    std::vector<NSView*> forward, back;
    int64_t beforeArrow = -1, afterArrow = -1;
    asAPerson([&] {
        ASSERT_TRUE(Person::waitUntilShown(shown));
        shown->makeKeyAndOrderFront(nullptr);  // the keys, which no window manager gives it here
        Person::moveAway();
        shown->makeFirstResponder(first);
        forward = walk(true);
        back = walk(false);
        shown->makeFirstResponder(*jog);
        beforeArrow = window->currentFrame();
        Person::press("Right");
        afterArrow = window->currentFrame();
    });
    ASSERT_FALSE(forward.empty());
    EXPECT_EQ(forward.back(), first) << "Tab did not come back to the first control";
    std::vector<NSView*> reached(forward.begin(), forward.end());
    for (NSView* view : keyViews)
        EXPECT_NE(std::find(reached.begin(), reached.end(), view), reached.end()) << "Tab never reached a control";
    EXPECT_EQ(forward.size(), keyViews.size()) << "Tab came to a control twice in one round";
    std::vector<NSView*> expectedBack(forward.rbegin() + 1, forward.rend());
    expectedBack.push_back(first);
    EXPECT_EQ(back, expectedBack) << "back-tab did not walk the same way back";
    EXPECT_EQ(afterArrow, beforeArrow + 1) << "the jog's arrow key did not step the frame";
}
