// The sequence grabber over a test digitizer registered from a folder: its devices and inputs listed, one chosen by
// listed or registration name, its frames recorded to the data procedure in order with their times, a dropped
// frame counted, the procedure's error passed up by SGIdle; the sound channel's properties.
#include <QuickTime/QuickTime.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// One delivery, copied out of the data procedure's arguments so that it can be compared after
// recording has stopped. firstByte is the frame's number in these tests: a frame that starts with
// 6 is expected to have time 600.
struct Received {
    long length, refCon;
    TimeValue time;
    short writeType;
    uint8_t firstByte;
};

struct Recorder {
    std::vector<Received> frames;
    OSErr answer = noErr;  // what the procedure answers from the fourth frame on
};

// Stores the delivery before answering, so a frame answered with an error is still in the list.
// p[0] is read for each delivery, so a frame has to hold at least one byte.
OSErr dataProc(SGChannel, Ptr p, long len, long*, long chRefCon, TimeValue time, short writeType, long refCon)
{
    auto* recorder = reinterpret_cast<Recorder*>(refCon);
    recorder->frames.push_back(Received{len, chRefCon, time, writeType, static_cast<uint8_t>(p[0])});
    // The new frame is already counted here: the fourth delivery is the first to get
    // recorder->answer, the three before it get noErr.
    return recorder->frames.size() >= 4 ? recorder->answer : OSErr(noErr);
}

std::string text(const unsigned char* pascal)
{
    return std::string(reinterpret_cast<const char*>(pascal + 1), pascal[0]);
}

// Returns one static buffer that the next call overwrites, so use the result before calling again.
// The length is kept in one byte, which limits the text to 255 characters.
const unsigned char* pascal(const char* text)
{
    static unsigned char buffer[256];
    buffer[0] = static_cast<unsigned char>(strlen(text));
    memcpy(buffer + 1, text, buffer[0]);
    return buffer;
}

class SequenceGrabber : public ::testing::Test {
protected:
    // Runs once before the first SetUp, so the variable is in place when EnterMovies is called;
    // the final 1 replaces a value already in the environment.
    static void SetUpTestSuite() { setenv("HL40_BUNDLE_PATH_QUICKTIME", HL40_TEST_COMPONENTS, 1); }

    void SetUp() override
    {
        ASSERT_EQ(noErr, EnterMovies());
        ASSERT_EQ(noErr, OpenADefaultComponent(SeqGrabComponentType, 0, &m_grabber));
        ASSERT_EQ(noErr, SGInitialize(m_grabber));
        ASSERT_EQ(noErr, SGNewChannel(m_grabber, VideoMediaType, &m_video));
    }

    // m_video is not disposed on its own: closing the grabber takes its channel with it, as the
    // closing test checks by the digitizer's instances.
    void TearDown() override { CloseComponent(m_grabber); }

    SeqGrabComponent m_grabber = nullptr;
    SGChannel m_video = nullptr;
};

TEST_F(SequenceGrabber, ListsEveryDigitizerWithItsInputs)
{
    ASSERT_EQ(noErr, SGSetChannelDevice(m_video, pascal("Test Digitizer")));  // its registration name
    // Input indexes count from 0, so this is the second input, the one selectedIndex has to report
    // below.
    ASSERT_EQ(noErr, SGSetChannelDeviceInput(m_video, 1));
    SGDeviceList list = nullptr;
    ASSERT_EQ(noErr, SGGetChannelDeviceList(m_video, sgDeviceListIncludeInputs, &list));
    ASSERT_EQ(2, (**list).count);
    EXPECT_EQ(0, (**list).selectedIndex);
    EXPECT_EQ("Velnor Test HDTV", text((**list).entry[0].name));  // asked through the channel's own instance
    EXPECT_EQ("Other Camera HD", text((**list).entry[1].name));
    for (int device = 0; device < 2; ++device) {
        SGDeviceInputList inputs = (**list).entry[device].inputs;
        ASSERT_NE(nullptr, inputs);
        ASSERT_EQ(2, (**inputs).count);
        EXPECT_EQ("1080i 29.97 8-bit", text((**inputs).entry[0].name));
        EXPECT_EQ("720p 59.94 10-bit", text((**inputs).entry[1].name));
    }
    EXPECT_EQ(1, (**(**list).entry[0].inputs).selectedIndex);
    ASSERT_EQ(noErr, SGDisposeDeviceList(m_grabber, list));

    // By its listed name; a name nobody has is refused.
    ASSERT_EQ(noErr, SGSetChannelDevice(m_video, pascal("Other Camera HD")));
    ComponentDescription description{};
    // The subtype tells which digitizer was opened: the channel gives the instance, the instance
    // its component, and the component its description.
    GetComponentInfo(
        GetComponentFromInstance(SGGetVideoDigitizerComponent(m_video)), &description, nullptr, nullptr, nullptr);
    EXPECT_EQ(static_cast<OSType>('tst2'), description.componentSubType);
    EXPECT_EQ(noDeviceForChannel, SGSetChannelDevice(m_video, pascal("Nobody's Camera")));
}

TEST_F(SequenceGrabber, RecordsEveryFrameToTheDataProcedureInOrder)
{
    ASSERT_EQ(noErr, SGSetChannelDevice(m_video, pascal("Velnor Test HDTV")));
    ASSERT_EQ(noErr, SGSetChannelDeviceInput(m_video, 0));
    ASSERT_EQ(noErr, SGChangedSource(m_grabber, m_video));
    Rect bounds{};
    ASSERT_EQ(noErr, SGGetSrcVideoBounds(m_video, &bounds));
    // 8 by 4 pixels in '2vuy' at 2 bytes a pixel make the 64 bytes expected of each frame below.
    EXPECT_EQ(8, bounds.right);
    EXPECT_EQ(4, bounds.bottom);
    GWorldPtr world = nullptr;
    ASSERT_EQ(noErr, QTNewGWorld(&world, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0));
    ASSERT_EQ(noErr, SGSetGWorld(m_video, world, GetGWorldDevice(world)));
    ASSERT_EQ(noErr, SGSetChannelBounds(m_video, &bounds));
    ASSERT_EQ(noErr, SGSetChannelUsage(m_video, seqGrabRecord));
    EXPECT_EQ(cantDoThatInCurrentMode, SGStartRecord(m_grabber));  // a movie would be made: not here
    ASSERT_EQ(noErr, SGSetDataRef(m_grabber, nullptr, 0, seqGrabDontMakeMovie));
    // This value reaches dataProc as chRefCon, apart from the recorder's address, which comes as
    // refCon.
    ASSERT_EQ(noErr, SGSetChannelRefCon(m_video, 77));
    Recorder recorder;
    ASSERT_EQ(noErr, SGSetDataProc(m_grabber, dataProc, reinterpret_cast<long>(&recorder)));

    ASSERT_EQ(noErr, SGStartRecord(m_grabber));
    // Nine calls for eight frames: at least one call delivers nothing and still has to answer
    // noErr.
    for (int i = 0; i < 9; ++i)
        ASSERT_EQ(noErr, SGIdle(m_grabber));
    ASSERT_EQ(noErr, SGStop(m_grabber));
    ASSERT_EQ(8u, recorder.frames.size());
    const int numbers[] = {0, 1, 2, 3, 4, 6, 7, 8};  // frame 5 never came; frame 4 handed again is no frame
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(numbers[i], recorder.frames[i].firstByte);
        // The time follows the frame's own number and not the count of deliveries: the sixth frame
        // stored is number 6 with time 600, not 500.
        EXPECT_EQ(numbers[i] * 100, recorder.frames[i].time);
        EXPECT_EQ(64, recorder.frames[i].length);
        EXPECT_EQ(77, recorder.frames[i].refCon);
        EXPECT_EQ(seqGrabWriteAppend, recorder.frames[i].writeType);
    }
    long dropped = 0;
    ASSERT_EQ(noErr, HL40SGGetDroppedFrameCount(m_video, &dropped));
    EXPECT_EQ(2, dropped);

    Handle desc = NewHandle(0);
    ASSERT_EQ(noErr, SGGetChannelSampleDescription(m_video, desc));
    EXPECT_EQ(static_cast<OSType>('2vuy'), (*reinterpret_cast<ImageDescriptionHandle>(desc))->cType);
    DisposeHandle(desc);
    TimeScale scale = 0;
    ASSERT_EQ(noErr, SGGetChannelTimeScale(m_video, &scale));
    // At 3000 units a second the frames' step of 100 units is 1/30 of a second.
    EXPECT_EQ(3000, scale);

    // The procedure's error ends SGIdle with it; a compressor type the digitizer refuses fails the start.
    recorder.frames.clear();
    // Takes effect from the fourth frame after the clear above; with the eight old frames still
    // listed, the first new one would already get the error.
    recorder.answer = codecDroppedFrameErr;
    ASSERT_EQ(noErr, SGStartRecord(m_grabber));
    ComponentResult result = noErr;
    for (int i = 0; i < 6 && result == noErr; ++i)
        result = SGIdle(m_grabber);
    EXPECT_EQ(codecDroppedFrameErr, result);
    EXPECT_EQ(4u, recorder.frames.size());
    ASSERT_EQ(noErr, SGStop(m_grabber));
    ASSERT_EQ(noErr, SGSetVideoCompressorType(m_video, 'v210'));
    EXPECT_EQ(noCodecErr, SGStartRecord(m_grabber));
    DisposeGWorld(world);
}

TEST_F(SequenceGrabber, ClosingTheGrabberClosesItsChannelsAndDigitizer)
{
    ASSERT_EQ(noErr, SGSetChannelDevice(m_video, pascal("Test Digitizer")));
    // Taken while the channel still exists: once the grabber is closed, its video channel can no
    // longer be asked.
    Component digitizer = GetComponentFromInstance(SGGetVideoDigitizerComponent(m_video));
    EXPECT_EQ(1, CountComponentInstances(digitizer));
    CloseComponent(m_grabber);
    // TearDown closes m_grabber as well, so the closed instance must not stay in it.
    m_grabber = nullptr;
    EXPECT_EQ(0, CountComponentInstances(digitizer));
}

TEST_F(SequenceGrabber, SoundChannelPropertiesThatShapeTheStreamWaitWhileItRuns)
{
    SGChannel sound = nullptr;
    ASSERT_EQ(noErr, SGNewChannel(m_grabber, SGAudioMediaType, &sound));
    CFArrayRef devices = nullptr;
    ASSERT_EQ(noErr,
        QTGetComponentProperty(sound, kQTPropertyClass_SGAudio, kQTSGAudioPropertyID_DeviceListWithAttributes,
            sizeof devices, &devices, nullptr));
    ASSERT_NE(nullptr, devices);
    CFRelease(devices);
    ASSERT_EQ(noErr, SGSetChannelUsage(sound, seqGrabRecord | seqGrabPreview));
    Float32 chunk = 1.0f / 30, gain = 0.5f;
    Boolean meters = false;
    ASSERT_EQ(noErr,
        QTSetComponentProperty(
            sound, kQTPropertyClass_SGAudio, kQTSGAudioPropertyID_LevelMetersEnabled, sizeof meters, &meters));
    ASSERT_EQ(noErr, SGPrepare(sound, true, false));
    ASSERT_EQ(noErr, SGStartPreview(sound));
    EXPECT_EQ(kQTPropertyAskLaterErr,
        QTSetComponentProperty(sound, kQTPropertyClass_SGAudio, kQTSGAudioPropertyID_ChunkSize, sizeof chunk, &chunk));
    UInt32 flags = 0;
    ASSERT_EQ(noErr,
        QTGetComponentPropertyInfo(
            sound, kQTPropertyClass_SGAudio, kQTSGAudioPropertyID_ChunkSize, nullptr, nullptr, &flags));
    // The property's flags have to agree with the refusal above: a caller who asks first learns
    // that it cannot be set now.
    EXPECT_EQ(0u, flags & kComponentPropertyFlagCanSetNow);
    EXPECT_EQ(noErr,
        QTSetComponentProperty(sound, kQTPropertyClass_SGAudio, kQTSGAudioPropertyID_MasterGain, sizeof gain, &gain));
    ASSERT_EQ(noErr, SGStop(sound));
    ASSERT_EQ(noErr, SGRelease(sound));
    ASSERT_EQ(noErr,
        QTSetComponentProperty(sound, kQTPropertyClass_SGAudio, kQTSGAudioPropertyID_ChunkSize, sizeof chunk, &chunk));
    Float32 read = 0;
    ASSERT_EQ(noErr,
        QTGetComponentProperty(
            sound, kQTPropertyClass_SGAudio, kQTSGAudioPropertyID_ChunkSize, sizeof read, &read, nullptr));
    // An exact comparison works because the Float32 is to come back unchanged, with no rounding to
    // a whole number of samples.
    EXPECT_EQ(chunk, read);
    // Two bytes where a Float32 has four.
    EXPECT_EQ(kQTPropertyBadValueSizeErr,
        QTSetComponentProperty(sound, kQTPropertyClass_SGAudio, kQTSGAudioPropertyID_ChunkSize, 2, &chunk));
    EXPECT_EQ(kQTPropertyReadOnlyErr,
        QTSetComponentProperty(
            sound, kQTPropertyClass_SGAudio, kQTSGAudioPropertyID_DeviceListWithAttributes, sizeof devices, &devices));
    // A property is found by class and ID together: MasterGain under the record device's class is
    // unknown.
    EXPECT_EQ(kQTPropertyNotSupportedErr,
        QTGetComponentPropertyInfo(
            sound, kQTPropertyClass_SGAudioRecordDevice, kQTSGAudioPropertyID_MasterGain, nullptr, nullptr, nullptr));
}

}  // namespace
