// Programs on the kernel host daemon's machine: one holds the board's video for playback, and the digitizer in
// another opens but cannot take an input, after its retries; a numbered movie on the daemon's input captured
// through the digitizer on the real clock.
#include "DaemonFixture.h"

#include <QuickTime/QuickTime.h>

#include <CoreFoundation/CFRunLoop.h>
#include <IOKit/IOKitLib.h>
#include <IOKitLib/MachineControl.h>
#include <VideoInputMessages.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint32_t kSetBufferVideoMode = 2;
constexpr int kPlayerAttempts = 100;
constexpr useconds_t kPlayerPauseMicroseconds = 100000;

class DigitizerDaemonTest : public KernelHostTest::DaemonTest {};

// The numbered movie: frame n of kMovieFrames carries n in binary in a row of kBits blocks, white for a one.
constexpr int kMovieFrames = 64, kBits = 6, kMovieWidth = 480, kMovieHeight = 270, kBlock = 16;
constexpr int k1080i5994 = 6, kSdi = 1, kInput1080i5994EightBit = 2;
constexpr uint64_t kSourceSdi = 3, kInputStandardAsCaptured = 0;
constexpr uint32_t kSetVideoInputSource = 19, kSetVideoInputResolution = 23;

void makeNumberedMovie(const std::string& path)
{
    FILE* ffmpeg = popen(("ffmpeg -v error -f rawvideo -pix_fmt uyvy422 -s " + std::to_string(kMovieWidth) + "x" +
                          std::to_string(kMovieHeight) + " -r 30000/1001 -i - -c:v rawvideo " + path).c_str(),
                         "w");
    ASSERT_NE(ffmpeg, nullptr);
    std::vector<uint8_t> frame(size_t(kMovieWidth) * kMovieHeight * 2);
    for (int n = 0; n < kMovieFrames; ++n) {
        for (int y = 0; y < kMovieHeight; ++y)
            for (int x = 0; x < kMovieWidth; ++x) {
                const bool one = y < kBlock && x < kBits * kBlock && (n >> (x / kBlock)) & 1;
                frame[(size_t(y) * kMovieWidth + x) * 2] = 0x80;
                frame[(size_t(y) * kMovieWidth + x) * 2 + 1] = one ? 0xEB : 0x10;
            }
        ASSERT_EQ(fwrite(frame.data(), 1, frame.size(), ffmpeg), frame.size());
    }
    ASSERT_EQ(pclose(ffmpeg), 0);
}

// The number a captured 1920 x 1080 '2vuy' frame carries (the movie's blocks four times as large).
int numberIn(const uint8_t* frame)
{
    int number = 0;
    for (int bit = 0; bit < kBits; ++bit) {
        const size_t x = size_t(bit * kBlock * 4 + kBlock * 2), y = kBlock * 2;
        if (frame[(y * 1920 + x) * 2 + 1] > 0x80)
            number |= 1 << bit;
    }
    return number;
}

void countMessage(void* count, io_service_t, uint32_t type, void*)
{
    if (type == kVideoInputFrameReadyMessage)
        ++*static_cast<int*>(count);
}

// Chooses SDI as the capture source, as the preference pane does.
bool chooseSdi()
{
    unsigned int settings = 0;
    return KernelHostTest::openFirst("com_velnor_kdt_HL40UserSettingsDevice", &settings) == kIOReturnSuccess &&
           IOConnectCallScalarMethod(settings, kSetVideoInputSource, &kSourceSdi, 1, nullptr, nullptr) ==
               kIOReturnSuccess &&
           IOConnectCallScalarMethod(settings, kSetVideoInputResolution, &kInputStandardAsCaptured, 1, nullptr,
                                     nullptr) == kIOReturnSuccess;
}

// Captures through the digitizer at the pace of the driver's frame message; 0 when `wanted` frames came and no
// number advanced by more than the periods its time says passed (a frame lost without a report would).
int captureNumbered(int wanted)
{
    setenv("HL40_BUNDLE_PATH_QUICKTIME", HL40_DIGITIZER_BUNDLES, 1);
    ComponentDescription looking{'vdig', 'XHD2', 'VLNV', 0, 0};
    ComponentInstance digitizer = nullptr;
    if (!chooseSdi() || EnterMovies() != noErr ||
        OpenAComponent(FindNextComponent(nullptr, &looking), &digitizer) != noErr ||
        VDSetInput(digitizer, kInput1080i5994EightBit) != noErr)
        return 10;
    io_iterator_t services = 0;
    IOServiceGetMatchingServices(kIOMasterPortDefault, IOServiceMatching("com_velnor_kdt_VideoInputDriver"), &services);
    IONotificationPortRef port = IONotificationPortCreate(kIOMasterPortDefault);
    int messages = 0;
    io_object_t interest = 0;
    if (IOServiceAddInterestNotification(port, IOIteratorNext(services), kIOGeneralInterest, countMessage, &messages,
                                         &interest) != KERN_SUCCESS)
        return 11;
    CFRunLoopAddSource(CFRunLoopGetCurrent(), IONotificationPortGetRunLoopSource(port), kCFRunLoopDefaultMode);
    TimeBase timeBase = NewTimeBase();
    SetTimeBaseRate(timeBase, fixed1);
    Rect bounds{};
    VDGetDigitizerRect(digitizer, &bounds);
    if (VDSetTimeBase(digitizer, timeBase) != noErr ||
        VDCaptureStateChanging(digitizer, vdFlagCaptureStarting | vdFlagCaptureIsForRecord) != noErr ||
        VDSetCompressionOnOff(digitizer, true) != noErr ||
        VDSetCompression(digitizer, '2vuy', 24, &bounds, codecNormalQuality, 0, 0) != noErr)
        return 12;
    std::vector<std::pair<int, int64_t>> frames;  // number, time in periods
    for (int waits = 0; waits < 600 && int(frames.size()) < wanted; ++waits) {
        CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.1, true);
        for (;;) {
            UInt8 queued = 0, similarity = 0;
            Ptr data = nullptr;
            long size = 0;
            TimeRecord at{};
            if (VDCompressDone(digitizer, &queued, &data, &size, &similarity, &at) != noErr || !data)
                break;
            frames.emplace_back(numberIn(reinterpret_cast<const uint8_t*>(data)), int64_t(at.value.lo) / 100);
            VDReleaseCompressBuffer(digitizer, data);
        }
    }
    VDSetCompressionOnOff(digitizer, false);
    CloseComponent(digitizer);
    int lost = 0, failures = 0;
    for (size_t i = 1; i < frames.size(); ++i) {
        const int64_t periods = frames[i].second - frames[i - 1].second;
        const int advance = (frames[i].first - frames[i - 1].first + kMovieFrames) % kMovieFrames;
        lost += int(periods - 1);
        if (periods < 1 || advance > periods) {
            std::fprintf(stderr, "frame %zu: number %d after %d, %lld periods later\n", i, frames[i].first,
                         frames[i - 1].first, static_cast<long long>(periods));
            ++failures;
        }
    }
    std::fprintf(stderr, "%zu frames, %d periods lost and counted, %d frame messages\n", frames.size(), lost,
                 messages);
    // On a machine loaded far beyond its processors the daemon's work loop misses fields; a frame whose first
    // field went unseen can be stamped a field late, which may hide one period: one such frame in a hundred is let by.
    return int(frames.size()) < wanted ? 13 : failures > int(frames.size()) / 100 ? 14 : messages == 0 ? 15 : 0;
}

TEST_F(DigitizerDaemonTest, AnInputIsRefusedWhileAnotherProcessHoldsTheVideo)
{
    startDaemon("standard");
    // The player takes the video once the box has come up in the daemon, which a slow computer may delay.
    Program player = startProgram([] {
        unsigned int connect = 0;
        if (KernelHostTest::openFirst("com_velnor_kdt_VideoOutputDriver", &connect) != kIOReturnSuccess)
            return 1;
        const uint64_t mode[] = {0, 0};
        for (int attempt = 0; attempt < kPlayerAttempts; ++attempt) {
            if (IOConnectCallScalarMethod(connect, kSetBufferVideoMode, mode, 2, nullptr, nullptr) == kIOReturnSuccess) {
                ready();
                pause();
                return 0;
            }
            usleep(kPlayerPauseMicroseconds);
        }
        return 2;
    });
    ASSERT_TRUE(waitReady(player));
    EXPECT_EQ(0, run([] {
        setenv("HL40_BUNDLE_PATH_QUICKTIME", HL40_DIGITIZER_BUNDLES, 1);
        ComponentDescription looking{'vdig', 'XHD2', 'VLNV', 0, 0};
        ComponentInstance digitizer = nullptr;
        if (EnterMovies() != noErr || OpenAComponent(FindNextComponent(nullptr, &looking), &digitizer) != noErr)
            return 10;
        const ComponentResult result = VDSetInput(digitizer, 2);
        CloseComponent(digitizer);
        return result == internalComponentErr ? 0 : 20;
    }));
}

// A numbered movie on the SDI input of the daemon's box, captured through the digitizer on the real clock: every
// frame comes in order, and where frames were lost the next one's time shows the periods it stands for.
TEST_F(DigitizerDaemonTest, EveryFrameOfAMovieOnTheInputComesInOrderOrItsLossIsCounted)
{
    const std::string movie = m_directory + "/numbered.mov";
    makeNumberedMovie(movie);
    setenv("HL40_INPUT_MOVIE", movie.c_str(), 1);
    startDaemon("standard");
    unsetenv("HL40_INPUT_MOVIE");
    ASSERT_EQ(0, run([] { return HL40MachineSetInputSignal(0, kSdi, k1080i5994) ? 0 : 1; }));
    EXPECT_EQ(0, run([] { return captureNumbered(150); }));
}

}  // namespace
