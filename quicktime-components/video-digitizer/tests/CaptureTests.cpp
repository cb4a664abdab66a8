// Capture end to end: numbered pictures with a timecode on the box's SDI input, the drivers capturing them, and the
// sequence grabber recording what the digitizer hands it to a data procedure, or the digitizer called directly.
#include "DigitizerTest.h"

#include <Emulator/Box.h>
#include <Hl40Testing/ProgramTest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

namespace {

using namespace DigitizerTesting;

struct Received {
    int64_t number;  // the picture's number, -1 for none (black)
    TimeValue time;
    long length;
    uint8_t firstBytes[4];
    TimeCodeTime timecode;
};

struct Recorder {
    int width = 1920, height = 1080, format = k8Bit;
    long pitch = 3840;
    std::vector<Received> frames;
    OSErr timecodeError = noErr;
};

// Switching capture on sets the input's mode again, and the box locks to the input anew: the pictures of the first
// frames may repeat or skip one. The frames themselves (and their times) come one after the other from the start.
constexpr size_t kSettlingFrames = 8;

OSErr recordFrame(SGChannel c, Ptr p, long len, long*, long, TimeValue time, short, long refCon)
{
    auto* recorder = reinterpret_cast<Recorder*>(refCon);
    Received frame{Hl40Testing::frameNumberIn(reinterpret_cast<const uint8_t*>(p), recorder->width, recorder->height,
                       recorder->format, size_t(recorder->pitch)),
        time, len, {}, {}};
    memcpy(frame.firstBytes, p, sizeof(frame.firstBytes));
    TimeRecord at{};
    TimeCodeDef definition{};
    recorder->timecodeError = static_cast<OSErr>(
        VDGetTimeCode(SGGetVideoDigitizerComponent(c), &at, &definition, &frame.timecode));
    recorder->frames.push_back(frame);
    return noErr;
}

bool operator==(const TimeCodeTime& a, const TimeCodeTime& b)
{
    return a.hours == b.hours && a.minutes == b.minutes && a.seconds == b.seconds && a.frames == b.frames;
}

class CaptureTest : public DigitizerTest {
protected:
    void TearDown() override
    {
        if (m_grabber)
            withTimeRunning([&] { CloseComponent(m_grabber); });
        DigitizerTest::TearDown();
    }

    // The capture program's way: the device by its registration name, one of its inputs, recorded to a data
    // procedure without a movie.
    void startRecording(const char* device, short input, Recorder& recorder)
    {
        ASSERT_EQ(noErr, OpenADefaultComponent(SeqGrabComponentType, 0, &m_grabber));
        ASSERT_EQ(noErr, SGInitialize(m_grabber));
        ASSERT_EQ(noErr, SGNewChannel(m_grabber, VideoMediaType, &m_video));
        Str255 name{};
        name[0] = static_cast<unsigned char>(strlen(device));
        memcpy(name + 1, device, name[0]);
        withTimeRunning([&] {
            ASSERT_EQ(noErr, SGSetChannelDevice(m_video, name));
            ASSERT_EQ(noErr, SGSetChannelDeviceInput(m_video, input));
        });
        run(Machine::kNanosPerSecond / 4);  // the genlock locks again once the mode set its standard
        ASSERT_EQ(noErr, SGSetChannelUsage(m_video, seqGrabRecord));
        ASSERT_EQ(noErr, SGSetDataRef(m_grabber, nullptr, 0, seqGrabDontMakeMovie));
        ASSERT_EQ(noErr, SGSetDataProc(m_grabber, recordFrame, reinterpret_cast<long>(&recorder)));
        withTimeRunning([&] { ASSERT_EQ(noErr, SGStartRecord(m_grabber)); });
    }

    // The capture program idles the grabber far more often than frames come.
    void record(size_t frames, Recorder& recorder, Machine::Time limit = 4 * Machine::kNanosPerSecond)
    {
        for (Machine::Time passed = 0; passed < limit && recorder.frames.size() < frames;
             passed += Machine::kNanosPerSecond / 240) {
            tick();
            ASSERT_EQ(noErr, SGIdle(m_grabber));
        }
    }

    SeqGrabComponent m_grabber = nullptr;
    SGChannel m_video = nullptr;
};

// Each frame once, in order, '2vuy' straight from the ring, 100 units apart at 2997, with the box's timecode; the
// frames go back to the driver, so seconds of capture never fill its ring of 30.
TEST_F(CaptureTest, RecordsEveryFrameOfTheInputInOrderWithItsTimecode)
{
    feedSdi(k1080i5994, 30);
    Recorder recorder;
    startRecording("Velnor HDTV 1080", 2, recorder);
    record(150, recorder, 6 * Machine::kNanosPerSecond);
    ASSERT_EQ(150u, recorder.frames.size());
    EXPECT_EQ(noErr, recorder.timecodeError);
    for (size_t i = 0; i < recorder.frames.size(); ++i) {
        const Received& frame = recorder.frames[i];
        if (i > kSettlingFrames) {
            ASSERT_EQ(recorder.frames[i - 1].number + 1, frame.number) << i;
        }
        EXPECT_EQ(TimeValue(100 * i), frame.time) << i;
        EXPECT_EQ(1920L * 1080 * 2, frame.length) << i;
        EXPECT_TRUE(frame.timecode == timecodeOf(frame.number)) << i;
    }
    Handle description = NewHandle(0);
    ASSERT_EQ(noErr, SGGetChannelSampleDescription(m_video, description));
    const ImageDescription& d = **reinterpret_cast<ImageDescriptionHandle>(description);
    EXPECT_EQ(OSType('2vuy'), d.cType);
    EXPECT_EQ(1920, d.width);
    EXPECT_EQ(1080, d.height);
    EXPECT_EQ(1920 * 1080 * 2, d.dataSize);
    EXPECT_EQ("Velnor HL40 - 1080i 59.94 YUV 8", text(d.name));
    FieldInfoImageDescriptionExtension2 fields{};
    ASSERT_EQ(noErr, ICMImageDescriptionGetProperty(reinterpret_cast<ImageDescriptionHandle>(description),
                         kQTPropertyClass_ImageDescription, kICMImageDescriptionPropertyID_FieldInfo, sizeof fields,
                         &fields, nullptr));
    EXPECT_EQ(2, fields.fields);
    EXPECT_EQ(9, fields.detail);
    DisposeHandle(description);
    TimeScale scale = 0;
    ASSERT_EQ(noErr, SGGetChannelTimeScale(m_video, &scale));
    EXPECT_EQ(2997, scale);
    long dropped = -1;
    ASSERT_EQ(noErr, HL40SGGetDroppedFrameCount(m_video, &dropped));
    EXPECT_EQ(0, dropped);
}

struct CadenceCase {
    const char* name;
    const char* device;
    short input;
    int feed;
    int format;
    int width, height;
    std::vector<int64_t> kept;  // input frames delivered, counted from the first
    TimeScale scale;
    OSType type;
    bool varicam = false;
};

class CadenceTest : public CaptureTest, public ::testing::WithParamInterface<CadenceCase> {};

// 720p below 50 frames a second is captured at 59.94 or 50 and brought back to its rate (with VariCam frame flags,
// only the frames the input flags are left out); 10-bit inputs are 'v210'.
// Each case on a machine of its own: an input that changes its standard makes the box lock to it again.
TEST_P(CadenceTest, DeliversTheInputsFramesAtItsOwnRate)
{
    const CadenceCase& c = GetParam();
    feedSdi(c.feed, 30, c.varicam);
    Recorder recorder;
    recorder.width = c.width;
    recorder.height = c.height;
    recorder.format = c.format;
    recorder.pitch = c.format == k10Bit ? (c.width + 47) / 48 * 128 : c.width * 2;
    startRecording(c.device, c.input, recorder);
    record(c.kept.size(), recorder);
    ASSERT_EQ(c.kept.size(), recorder.frames.size());
    for (size_t i = 0; i < c.kept.size(); ++i) {
        if (i > kSettlingFrames) {
            EXPECT_EQ(c.kept[i] - c.kept[i - 1], recorder.frames[i].number - recorder.frames[i - 1].number) << i;
        }
        EXPECT_EQ(TimeValue(100 * i), recorder.frames[i].time) << i;
        EXPECT_EQ(recorder.pitch * c.height, recorder.frames[i].length) << i;
    }
    TimeScale scale = 0;
    ASSERT_EQ(noErr, SGGetChannelTimeScale(m_video, &scale));
    EXPECT_EQ(c.scale, scale);
    Handle description = NewHandle(0);
    ASSERT_EQ(noErr, SGGetChannelSampleDescription(m_video, description));
    EXPECT_EQ(c.type, (**reinterpret_cast<ImageDescriptionHandle>(description)).cType);
    EXPECT_EQ(recorder.pitch * c.height, (**reinterpret_cast<ImageDescriptionHandle>(description)).dataSize);
    DisposeHandle(description);
}

INSTANTIATE_TEST_SUITE_P(Inputs, CadenceTest,
    ::testing::Values(
        CadenceCase{"720p 23.98", "Velnor HDTV 720", 4, k720p5994, k8Bit, 1280, 720,
            {0, 2, 5, 7, 10, 12, 15, 17, 20, 22, 25, 27, 30, 32, 35, 37}, 2398, '2vuy'},
        CadenceCase{"720p 23.98 VariCam", "Velnor HDTV 720", 4, k720p5994, k8Bit, 1280, 720,
            {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 2398, '2vuy', true},
        CadenceCase{"720p 29.97", "Velnor HDTV 720", 8, k720p5994, k8Bit, 1280, 720,
            {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24}, 2997, '2vuy'},
        CadenceCase{"720p 25 10-bit", "Velnor HDTV 720", 7, k720p50, k10Bit, 1280, 720,
            {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24}, 2500, 'v210'},
        CadenceCase{"1080i 59.94 10-bit", "Velnor HDTV 1080", 3, k1080i5994, k10Bit, 1920, 1080,
            {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 2997, 'v210'}),
    [](const ::testing::TestParamInfo<CadenceCase>& info) {
        std::string name = info.param.name;
        std::replace_if(name.begin(), name.end(), [](char ch) { return !isalnum(static_cast<unsigned char>(ch)); }, '_');
        return name;
    });

struct BlackCase {
    const char* name;
    const char* device;
    short input;
    int feed;
    long size;
    uint8_t black[4];
};

// Frames lost while the input is gone come as black frames of the whole size ('v210' lines of 720p padded to 1296
// pixels), their times running on.
TEST_F(CaptureTest, AMissingInputGivesBlackFrames)
{
    const BlackCase cases[] = {
        {"1080i 8-bit", "Velnor HDTV 1080", 2, k1080i5994, 3840L * 1080, {0x80, 0x10, 0x80, 0x10}},
        {"720p 10-bit", "Velnor HDTV 720", 3, k720p5994, 3456L * 720, {0x00, 0x02, 0x01, 0x20}},
    };
    for (const BlackCase& c : cases) {
        SCOPED_TRACE(c.name);
        feedSdi(c.feed, 30);
        Recorder recorder;
        startRecording(c.device, c.input, recorder);
        record(5, recorder);
        ASSERT_EQ(5u, recorder.frames.size());
        box().disconnectInput(Emulator::VideoInput::Sdi);
        record(15, recorder);
        ASSERT_EQ(15u, recorder.frames.size());
        const Received& last = recorder.frames.back();
        EXPECT_EQ(0, memcmp(c.black, last.firstBytes, 4));
        EXPECT_EQ(c.size, last.length);
        for (size_t i = 1; i < recorder.frames.size(); ++i)
            EXPECT_GT(recorder.frames[i].time, recorder.frames[i - 1].time) << i;
        withTimeRunning([&] { CloseComponent(m_grabber); });
        m_grabber = nullptr;
    }
}

// Another program holding the board's video: the mode is tried for two seconds of machine time, then refused.
TEST_F(CaptureTest, InputRefusedWhileAnotherProgramHoldsTheVideo)
{
    feedSdi(k1080i5994, 30);
    ComponentInstance digitizer = openDigitizer('XHD2');
    ASSERT_NE(nullptr, digitizer);
    const io_connect_t player = openConnection(serviceOf("com_velnor_kdt_VideoOutputDriver"), task(501));
    withTimeRunning([&] { ASSERT_EQ(kIOReturnSuccess, scalarCall(player, 2, {0, 0})); });
    const Machine::Time before = clock.now();
    ComponentResult result = noErr;
    withTimeRunning([&] { result = VDSetInput(digitizer, 2); });
    EXPECT_EQ(internalComponentErr, result);
    EXPECT_GE(clock.now() - before, 2 * Machine::kNanosPerSecond);
    closeConnection(player);
    withTimeRunning([&] { EXPECT_EQ(noErr, VDSetInput(digitizer, 2)); });
}

// A preview takes each frame and gives it straight back: after more frames than the ring holds, a recording
// started on the same capture still gets fresh frames.
TEST_F(CaptureTest, APreviewGivesEveryFrameBack)
{
    feedSdi(k1080i5994, 30);
    ComponentInstance digitizer = openDigitizer('XHD2');
    ASSERT_NE(nullptr, digitizer);
    withTimeRunning([&] { ASSERT_EQ(noErr, VDSetInput(digitizer, 2)); });
    run(Machine::kNanosPerSecond / 4);
    TimeBase timeBase = NewTimeBase();
    SetTimeBaseRate(timeBase, fixed1);
    ASSERT_EQ(noErr, VDSetTimeBase(digitizer, timeBase));
    ASSERT_EQ(noErr, VDCaptureStateChanging(digitizer, vdFlagCaptureStarting | vdFlagCaptureIsForPreview));
    withTimeRunning([&] { ASSERT_EQ(noErr, VDSetCompressionOnOff(digitizer, true)); });
    Rect bounds{0, 0, 1080, 1920};
    ASSERT_EQ(noErr, VDSetCompression(digitizer, '2vuy', 24, &bounds, codecNormalQuality, 0, 0));
    UInt8 queued = 0, similarity = 0;
    Ptr data = nullptr;
    long size = 0;
    TimeRecord at{};
    for (int i = 0; i < 2 * 240; ++i) {
        tick();
        ASSERT_EQ(noErr, VDCompressDone(digitizer, &queued, &data, &size, &similarity, &at));
        ASSERT_EQ(nullptr, data);
    }
    ASSERT_EQ(noErr, VDCaptureStateChanging(digitizer, vdFlagCaptureStarting | vdFlagCaptureIsForRecord));
    int frames = 0;
    for (int i = 0; i < 240 && frames < 5; ++i) {
        tick();
        ASSERT_EQ(noErr, VDCompressDone(digitizer, &queued, &data, &size, &similarity, &at));
        if (data) {
            EXPECT_GT(Hl40Testing::frameNumberIn(reinterpret_cast<const uint8_t*>(data), 1920, 1080, k8Bit, 3840), 50);
            ASSERT_EQ(noErr, VDReleaseCompressBuffer(digitizer, data));
            frames++;
        }
    }
    EXPECT_EQ(5, frames);
    withTimeRunning([&] { VDSetCompressionOnOff(digitizer, false); });
    DisposeTimeBase(timeBase);
}

// DV NTSC takes 480 of the 486 lines: the frame handed out starts four lines into the ring's. Without the box's
// timecode, frames count from 01:00:00:00 in drop-frame 29.97.
TEST_F(CaptureTest, DvNtscFramesAreCutTo480Lines)
{
    withTimecode = false;
    feedSdi(kNtsc, 30);
    ComponentInstance digitizer = openDigitizer('XSD1');
    ASSERT_NE(nullptr, digitizer);
    withTimeRunning([&] { ASSERT_EQ(noErr, VDSetInput(digitizer, 0)); });
    run(Machine::kNanosPerSecond / 4);
    TimeBase timeBase = NewTimeBase();
    SetTimeBaseRate(timeBase, fixed1);
    ASSERT_EQ(noErr, VDSetTimeBase(digitizer, timeBase));
    ASSERT_EQ(noErr, VDCaptureStateChanging(digitizer, vdFlagCaptureStarting | vdFlagCaptureIsForRecord));
    withTimeRunning([&] { ASSERT_EQ(noErr, VDSetCompressionOnOff(digitizer, true)); });
    Rect bounds{0, 0, 486, 720};
    EXPECT_EQ(noCodecErr, VDSetCompression(digitizer, 'dv5n', 24, &bounds, codecNormalQuality, 0, 0));
    ASSERT_EQ(noErr, VDSetCompression(digitizer, '2vuy', 24, &bounds, codecNormalQuality, 0, 0));
    UInt8 queued = 0, similarity = 0;
    Ptr data = nullptr;
    long size = 0;
    TimeRecord at{};
    int frames = 0;
    int64_t lastNumber = -1;
    for (int i = 0; i < 2 * 240 && frames < 41; ++i) {
        tick();
        ASSERT_EQ(noErr, VDCompressDone(digitizer, &queued, &data, &size, &similarity, &at));
        if (!data)
            continue;
        EXPECT_EQ(720L * 486 * 2 - 8640, size);
        TimeCodeDef definition{};
        TimeCodeTime timecode{};
        ASSERT_EQ(noErr, VDGetTimeCode(digitizer, &at, &definition, &timecode));
        EXPECT_EQ(tc24HourMax | tcDropFrame, definition.flags);
        EXPECT_EQ(2997, definition.fTimeScale);
        EXPECT_EQ(100, definition.frameDuration);
        EXPECT_EQ(30, definition.numFrames);
        EXPECT_EQ(1, timecode.hours);
        EXPECT_EQ(0, timecode.minutes);
        EXPECT_EQ(frames / 30, timecode.seconds);
        EXPECT_EQ(frames % 30, timecode.frames);
        const int64_t number
            = Hl40Testing::frameNumberIn(reinterpret_cast<const uint8_t*>(data), 720, 480, k8Bit, 1440);
        if (size_t(frames) > kSettlingFrames) {
            EXPECT_GT(number, lastNumber);
        }
        lastNumber = number;
        ASSERT_EQ(noErr, VDReleaseCompressBuffer(digitizer, data));
        frames++;
    }
    EXPECT_EQ(41, frames);
    withTimeRunning([&] { VDSetCompressionOnOff(digitizer, false); });
    DisposeTimeBase(timeBase);
}

}  // namespace
