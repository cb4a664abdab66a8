// The box's QuickTime video output as programs use it: display modes, Begin and End, frames drawn through the
// transfer codec and shown by the box, the box's sound output, and the refusals.
#include "VideoOutputFixture.h"

#include <CoreAudio/CoreAudio.h>
#include <Emulator/Box.h>
#include <IOKitLib/Embedded.h>
#include <QuickTimeTesting/CallSelector.h>
#include <QuickTimeTesting/RoutineRows.h>

#include <string>

namespace VideoOutputTest {
namespace {

constexpr int kWidth = 1920, kHeight = 1080;
constexpr int32_t kFrameDuration = 1001;  // 29.97 frames a second in scale 30000

std::string stringOf(CFStringRef string)
{
    char text[256] = {};
    CFStringGetCString(string, text, sizeof text, kCFStringEncodingUTF8);
    return text;
}

uint32_t big32(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

// The data of a child of a display mode's atom (or of its 'deco').
std::vector<uint8_t> childData(QTAtomContainer list, QTAtom parent, QTAtomType type)
{
    QTAtom atom = QTFindChildByIndex(list, parent, type, 1, nullptr);
    long size = 0;
    Ptr data = nullptr;
    if (!atom || QTGetAtomDataPtr(list, atom, &size, &data) != noErr)
        return {};
    return std::vector<uint8_t>(data, data + size);
}

// Frames drawn with times on a time base of the box's clock come out of both outputs in order, each for its two
// fields, frame after frame; frames whose time has passed when they are drawn are neither sent nor shown.
TEST_F(VideoOutputTest, TimedFramesShowInOrderAtTheirVerticalSyncsAndLateOnesAreSkipped)
{
    const ComponentInstance output = openOutput();
    const long id = modeID(kVideoStandard1080i5994, kVideoFormatYUV8BitB);
    ASSERT_NE(id, 0);
    ASSERT_EQ(begin(output, id), noErr);
    const Machine::Time start = clock.now();
    TimeBase timeBase = boxTimeBase();
    ImageSequence sequence = 0;
    ASSERT_EQ(beginSequence(gworldOf(output), '2vuy', kWidth, kHeight, &sequence), noErr);

    auto draw = [&](uint32_t frame) {
        return decompress(sequence, framePicture(frame, kWidth, kHeight, kVideoFormatYUV8BitB), timeBase,
                          int64_t(frame) * kFrameDuration, kFrameDuration);
    };
    for (uint32_t frame = 0; frame < 4; frame++)
        ASSERT_EQ(draw(frame), noErr) << frame;
    // Past the end of frame 5 (6 x 1001 units) and within frame 6.
    withMachineTime([&] {
        while (GetTimeBaseTime(timeBase, 30000, nullptr) <= 6 * kFrameDuration + 100)
            Machine::sleepFor(Machine::kNanosPerMilli);
    });
    for (uint32_t frame = 4; frame < 12; frame++)
        ASSERT_EQ(draw(frame), noErr) << frame;
    run(Machine::kNanosPerSecond / 2);

    for (Emulator::VideoOutput connector : {Emulator::VideoOutput::Main, Emulator::VideoOutput::Secondary}) {
        const Runs runs = runsOf(shown(connector, start));
        EXPECT_EQ(runs.numbers, (std::vector<int64_t>{0, 1, 2, 3, 6, 7, 8, 9, 10, 11}));
        if (connector != Emulator::VideoOutput::Main)
            continue;
        for (size_t i = 0; i + 1 < runs.lengths.size(); i++) {
            if (runs.numbers[i] != 3) {  // the output holds frame 3 while the program waits
                EXPECT_EQ(runs.lengths[i], 2u) << "frame " << runs.numbers[i];
            }
        }
    }
}

// A 10-bit mode takes 'v210' frames, and refuses '2vuy' ones; frames without a time play as they come.
TEST_F(VideoOutputTest, TenBitModePlaysV210Frames)
{
    const ComponentInstance output = openOutput();
    const long id = modeID(kVideoStandard1080i5994, kVideoFormatYUV10BitB);
    ASSERT_NE(id, 0);
    ASSERT_EQ(begin(output, id), noErr);
    const Machine::Time start = clock.now();
    ImageSequence refused = 0;
    EXPECT_NE(beginSequence(gworldOf(output), '2vuy', kWidth, kHeight, &refused), noErr);
    ImageSequence sequence = 0;
    ASSERT_EQ(beginSequence(gworldOf(output), 'v210', kWidth, kHeight, &sequence), noErr);
    for (uint32_t frame = 20; frame < 24; frame++)
        ASSERT_EQ(decompress(sequence, framePicture(frame, kWidth, kHeight, kVideoFormatYUV10BitB)), noErr);
    run(Machine::kNanosPerSecond / 4);
    EXPECT_EQ(runsOf(shown(Emulator::VideoOutput::Main, start)).numbers, (std::vector<int64_t>{20, 21, 22, 23}));
}

// One 'qdmi' atom per buffer mode of the driver, numbered from 1, with the children programs read.
TEST_F(VideoOutputTest, DisplayModeListDescribesEachBufferModeOfTheBox)
{
    const ComponentInstance output = openOutput();
    QTAtomContainer list = nullptr;
    ASSERT_EQ(QTVideoOutputGetDisplayModeList(output, &list), noErr);
    const long ntsc = modeID(kVideoStandardNTSC, kVideoFormatYUV8BitB);
    const long hd10 = modeID(kVideoStandard1080i5994, kVideoFormatYUV10BitB);
    ASSERT_NE(ntsc, 0);
    ASSERT_NE(hd10, 0);
    EXPECT_GT(QTCountChildrenOfType(list, kParentAtomIsContainer, kQTVODisplayModeItem), 2);

    struct {
        long id;
        uint32_t width, height, refresh;
        const char* name;
        OSType codec;
    } const cases[] = {
        {ntsc, 720, 486, 0x001DF853, "Velnor HL40 - NTSC YUV 8-bit", '2vuy'},
        {hd10, 1920, 1080, 0x001DF853, "Velnor HL40 - 1080i 59.94 YUV 10-bit", 'v210'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTAtomID atomID = 0;
        QTAtom mode = QTFindChildByIndex(list, kParentAtomIsContainer, kQTVODisplayModeItem, short(c.id), &atomID);
        ASSERT_NE(mode, 0);
        EXPECT_EQ(atomID, c.id);
        const auto dimensions = childData(list, mode, kQTVODimensions);
        ASSERT_EQ(dimensions.size(), 8u);
        EXPECT_EQ(big32(dimensions.data()), c.width);
        EXPECT_EQ(big32(dimensions.data() + 4), c.height);
        const auto resolution = childData(list, mode, kQTVOResolution);
        ASSERT_EQ(resolution.size(), 8u);
        EXPECT_EQ(big32(resolution.data()), 72u << 16);
        EXPECT_EQ(big32(childData(list, mode, kQTVORefreshRate).data()), c.refresh);
        EXPECT_EQ(big32(childData(list, mode, kQTVOPixelType).data()), uint32_t('HL40'));
        const auto name = childData(list, mode, kQTVOName);
        EXPECT_EQ(std::string(name.begin(), name.end()), c.name);  // no terminating zero
        QTAtom decompressor = QTFindChildByIndex(list, mode, 'deco', 1, nullptr);
        ASSERT_NE(decompressor, 0);
        EXPECT_EQ(big32(childData(list, decompressor, 'dety').data()), c.codec);
        EXPECT_EQ(childData(list, decompressor, 'cont'), std::vector<uint8_t>{1});
        const auto component = childData(list, decompressor, 'cmpt');
        ASSERT_EQ(component.size(), sizeof(Component));
        const auto found = reinterpret_cast<Component>(uintptr_t(uint64_t(big32(component.data())) << 32 |
                                                                 big32(component.data() + 4)));
        ComponentDescription described{};
        ASSERT_EQ(GetComponentInfo(found, &described, nullptr, nullptr, nullptr), noErr);
        EXPECT_EQ(described.componentType, OSType('imdc'));
        EXPECT_EQ(described.componentSubType, c.codec);
        EXPECT_EQ(described.componentManufacturer, OSType('VLNV'));
    }
    QTDisposeAtomContainer(list);
    EXPECT_EQ(QTVideoOutputGetDisplayModeList(output, nullptr), paramErr);
}

// The box's sound output is the 'sdev' component of its CoreAudio output device; the only one is number 1.
TEST_F(VideoOutputTest, SoundOutputIsTheBoxAudioOutput)
{
    const ComponentInstance output = openOutput();
    Component sound = nullptr;
    ASSERT_EQ(QTVideoOutputGetIndSoundOutput(output, 1, &sound), noErr);
    ASSERT_NE(sound, nullptr);
    Handle name = NewHandle(0);
    ASSERT_EQ(GetComponentInfo(sound, nullptr, name, nullptr, nullptr), noErr);
    EXPECT_EQ(std::string(*name + 1, *name + 1 + uint8_t(**name)), "Velnor HL40 Audio Output");
    DisposeHandle(name);

    CFStringRef uid = nullptr;
    ASSERT_EQ(QTVideoOutputCopyIndAudioOutputDeviceUID(output, 1, &uid), noErr);
    CFStringRef soundUID = nullptr;
    ASSERT_EQ(SoundComponentGetInfo(reinterpret_cast<ComponentInstance>(sound), nullptr, siOutputDeviceUID, &soundUID),
              noErr);
    EXPECT_EQ(stringOf(uid), stringOf(soundUID));
    EXPECT_NE(HL40AudioDeviceForUID(uid), AudioDeviceID(kAudioObjectUnknown));
    CFRelease(uid);
    CFRelease(soundUID);

    Component other = sound;
    EXPECT_EQ(QTVideoOutputGetIndSoundOutput(output, 2, &other), paramErr);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(QTVideoOutputGetIndSoundOutput(output, 1, nullptr), paramErr);
    for (long index : {0L, 2L}) {
        CFStringRef none = nullptr;
        EXPECT_EQ(QTVideoOutputCopyIndAudioOutputDeviceUID(output, index, &none), paramErr) << index;
        EXPECT_EQ(none, nullptr);
    }
    EXPECT_EQ(QTVideoOutputCopyIndAudioOutputDeviceUID(output, 1, nullptr), paramErr);
}

// Begin programs the mode and hands out the box's clock; End frees the box for another program.
TEST_F(VideoOutputTest, BeginTakesTheBoxAndEndFreesIt)
{
    const ComponentInstance output = openOutput();
    ComponentInstance clockInstance = output;
    EXPECT_EQ(QTVideoOutputGetClock(output, &clockInstance), noErr);
    EXPECT_EQ(clockInstance, nullptr);
    EXPECT_EQ(QTVideoOutputEnd(output), paramErr);

    ASSERT_EQ(begin(output, modeID(kVideoStandard720p5994, kVideoFormatYUV8BitB)), noErr);
    EXPECT_EQ(box().outputConnectors().sdi.standard, int(kVideoStandard720p5994));
    ASSERT_EQ(QTVideoOutputGetClock(output, &clockInstance), noErr);
    ASSERT_NE(clockInstance, nullptr);
    TimeRecord now{};
    EXPECT_EQ(ClockGetTime(clockInstance, &now), noErr);
    EXPECT_EQ(now.scale, 10000000);

    const io_connect_t other = openConnection(serviceOf("com_velnor_kdt_VideoOutputDriver"), task(0));
    EXPECT_EQ(scalarCall(other, kVideoOutputSetBufferVideoMode, {0, 0}), kIOReturnExclusiveAccess);
    withTimeRunning([&] { EXPECT_EQ(QTVideoOutputEnd(output), noErr); });
    run(Machine::kNanosPerSecond / 10);
    EXPECT_EQ(QTVideoOutputGetClock(output, &clockInstance), noErr);
    EXPECT_EQ(clockInstance, nullptr);
    withTimeRunning([&] { EXPECT_EQ(scalarCall(other, kVideoOutputSetBufferVideoMode, {0, 0}), kIOReturnSuccess); });
}

// What the calibration utility does at each change of mode: End, flush the sequence, Begin on the new mode, a
// new sequence into the new world, a frame without a time.
TEST_F(VideoOutputTest, EndAndBeginAgainOnAnotherMode)
{
    const ComponentInstance output = openOutput();
    struct {
        VideoStandardEnum standard;
        int width, height;
    } const modes[] = {{kVideoStandard1080PsF2997, 1920, 1080}, {kVideoStandard720p5994, 1280, 720},
                       {kVideoStandard1080PsF2997, 1920, 1080}};
    ImageSequence sequence = 0;
    uint32_t number = 50;
    for (const auto& mode : modes) {
        if (sequence) {
            withTimeRunning([&] { ASSERT_EQ(QTVideoOutputEnd(output), noErr); });
            EXPECT_EQ(CDSequenceFlush(sequence), noErr);
        }
        ASSERT_EQ(begin(output, modeID(mode.standard, kVideoFormatYUV8BitB)), noErr);
        const Machine::Time start = clock.now();
        ASSERT_EQ(beginSequence(gworldOf(output), '2vuy', mode.width, mode.height, &sequence), noErr);
        ASSERT_EQ(decompress(sequence, framePicture(number, mode.width, mode.height, kVideoFormatYUV8BitB)), noErr);
        run(Machine::kNanosPerSecond / 5);
        const Runs runs = runsOf(shown(Emulator::VideoOutput::Main, start));
        ASSERT_FALSE(runs.numbers.empty());
        EXPECT_EQ(runs.numbers.back(), int64_t(number));
        number++;
    }
}

// A display mode outside the list fails Begin with paramErr and leaves nothing begun; another program holding
// the box's video fails it with -200 after the driver was asked four times; a later Begin starts afresh.
TEST_F(VideoOutputTest, BeginRefusals)
{
    const ComponentInstance output = openOutput();
    QTAtomContainer list = nullptr;
    ASSERT_EQ(QTVideoOutputGetDisplayModeList(output, &list), noErr);
    const long count = QTCountChildrenOfType(list, kParentAtomIsContainer, kQTVODisplayModeItem);
    QTDisposeAtomContainer(list);
    for (long id : {0L, count + 1, -1L}) {
        EXPECT_EQ(begin(output, id), paramErr) << id;
        EXPECT_EQ(QTVideoOutputEnd(output), paramErr) << id;
    }

    const long id = modeID(kVideoStandard1080i5994, kVideoFormatYUV8BitB);
    const io_connect_t holder = openConnection(serviceOf("com_velnor_kdt_VideoOutputDriver"), task(0));
    withTimeRunning([&] { ASSERT_EQ(scalarCall(holder, kVideoOutputSetBufferVideoMode, {0, 0}), kIOReturnSuccess); });
    const Machine::Time asked = clock.now();
    EXPECT_EQ(begin(output, id), -200);
    EXPECT_GE(clock.now() - asked, 2 * Machine::kNanosPerSecond);
    EXPECT_EQ(QTVideoOutputEnd(output), paramErr);

    closeConnection(holder);
    EXPECT_EQ(begin(output, id), noErr);
    EXPECT_EQ(QTVideoOutputBegin(output), videoOutputInUseErr);
    withTimeRunning([&] { EXPECT_EQ(QTVideoOutputEnd(output), noErr); });
}

// Frames drawn into a world that is not a begun output of this program never reach the driver.
TEST_F(VideoOutputTest, OnlyABegunOutputsWorldTakesFrames)
{
    const ComponentInstance output = openOutput();
    ASSERT_EQ(begin(output, modeID(kVideoStandard1080i5994, kVideoFormatYUV8BitB)), noErr);

    std::vector<uint8_t> memory(4096);
    const Rect bounds{0, 0, kHeight, kWidth};
    GWorldPtr forged = nullptr;
    ASSERT_EQ(QTNewGWorldFromPtr(&forged, 'HL40', &bounds, nullptr, nullptr, 0, memory.data(), 68), noErr);
    ImageSequence sequence = 0;
    EXPECT_EQ(beginSequence(forged, '2vuy', kWidth, kHeight, &sequence), noCodecErr);
    DisposeGWorld(forged);

    ASSERT_EQ(beginSequence(gworldOf(output), '2vuy', kWidth, kHeight, &sequence), noErr);
    const auto picture = framePicture(1, kWidth, kHeight, kVideoFormatYUV8BitB);
    ASSERT_EQ(decompress(sequence, picture), noErr);
    withTimeRunning([&] { ASSERT_EQ(QTVideoOutputEnd(output), noErr); });
    EXPECT_EQ(decompress(sequence, picture), codecDroppedFrameErr);
}

// Calls the table routes: its own routines, the base component's, and refusals.
TEST_F(VideoOutputTest, SelectorsOutsideItsTableGoToTheBaseComponent)
{
    const ComponentInstance output = openOutput();
    EXPECT_EQ(GetComponentVersion(output), 0x10001);
    for (int selector : {0x01, 0x05, 0x06, 0x0D, 0x0E, 0x0F, 0x13, 0x500, 0x505})
        EXPECT_EQ(CallComponentCanDo(output, SInt16(selector)), 1) << selector;
    // The base component keeps the display mode and makes the world from this component's parameters.
    EXPECT_EQ(QTVideoOutputSetDisplayMode(output, 3), noErr);
    long mode = 0;
    EXPECT_EQ(QTVideoOutputGetDisplayMode(output, &mode), noErr);
    EXPECT_EQ(mode, 3);
    Ptr base = nullptr;
    long rowBytes = 0;
    CTabHandle colors = reinterpret_cast<CTabHandle>(output);
    EXPECT_EQ(QTVideoOutputGetGWorldParameters(output, &base, &rowBytes, &colors), noErr);
    EXPECT_NE(base, nullptr);
    EXPECT_EQ(rowBytes, 68);
    EXPECT_EQ(colors, nullptr);

    // Beyond the box's own calls: the base component's, which knows none.
    ComponentParameters beyond{};
    beyond.what = 0x600;
    EXPECT_EQ(CallComponent(output, &beyond), badComponentSelector);
}

// Each of the box's own calls is answered by its own routine: what it returns, and whether it writes 0 through the
// pointer it is given (only the two getters do). A row bound to another routine, or handed to the base, answers or
// writes otherwise.
TEST_F(VideoOutputTest, EachOfTheBoxsOwnCallsIsAnsweredByItsRoutine)
{
    const ComponentInstance output = openOutput();
    void* written = output;
    const auto through = [&](SInt16 s) {
        written = output;
        return QuickTimeTesting::callSelector(output, s, &written);
    };
    const auto writesZero = [&] { EXPECT_EQ(written, nullptr); };
    const auto writesNothing = [&] { EXPECT_EQ(written, output); };
    QuickTimeTesting::expectRowsAnsweredByTheirRoutines({
        {"Set16By9", 0x500, through, noErr, writesNothing},
        {"SetProgressive", 0x501, through, noErr, writesNothing},
        {"SetHide", 0x502, through, unimpErr, writesNothing},
        {"GetDisplayPort", 0x503, through, unimpErr, writesZero},
        {"GetDisplayGLContext", 0x504, through, unimpErr, writesZero},
        {"SetGLShareContext", 0x505, through, unimpErr, writesNothing},
    });
}

class VideoOutputWithoutBoxTest : public VideoOutputTest {
protected:
    std::string boxes() const override { return "none"; }
};

TEST_F(VideoOutputWithoutBoxTest, DoesNotOpen)
{
    ComponentDescription looking{QTVideoOutputComponentType, 0, 'VLNV', 0, 0};
    Component component = FindNextComponent(nullptr, &looking);
    ASSERT_NE(component, nullptr);
    ComponentInstance output = nullptr;
    EXPECT_EQ(OpenAComponent(component, &output), -200);
    EXPECT_EQ(output, nullptr);
    EXPECT_EQ(CountComponentInstances(component), 0);
}

// Two boxes: the first box's modes, then the second's; an ID past the first box's modes plays on the second.
class VideoOutputTwoBoxesTest : public VideoOutputTest {
protected:
    std::string boxes() const override { return "standard,standard"; }
};

TEST_F(VideoOutputTwoBoxesTest, ModeIDsCountOverBothBoxes)
{
    const ComponentInstance output = openOutput();
    QTAtomContainer list = nullptr;
    ASSERT_EQ(QTVideoOutputGetDisplayModeList(output, &list), noErr);
    const long count = QTCountChildrenOfType(list, kParentAtomIsContainer, kQTVODisplayModeItem);
    const long perBox = count / 2;
    ASSERT_EQ(perBox * 2, count);
    for (long id = 1; id <= count; id++) {
        QTAtom mode = QTFindChildByIndex(list, kParentAtomIsContainer, kQTVODisplayModeItem, short(id), nullptr);
        QTAtom first = QTFindChildByIndex(list, kParentAtomIsContainer, kQTVODisplayModeItem,
                                          short((id - 1) % perBox + 1), nullptr);
        EXPECT_EQ(childData(list, mode, kQTVOName), childData(list, first, kQTVOName)) << id;
    }
    QTDisposeAtomContainer(list);

    const long id = modeID(kVideoStandard1080i5994, kVideoFormatYUV8BitB);
    ASSERT_EQ(begin(output, perBox + id), noErr);
    EXPECT_EQ(box(1).outputConnectors().sdi.standard, int(kVideoStandard1080i5994));
    // The first box is free for another program.
    const io_connect_t other = openConnection(serviceOf("com_velnor_kdt_VideoOutputDriver"), task(0));
    withTimeRunning([&] { EXPECT_EQ(scalarCall(other, kVideoOutputSetBufferVideoMode, {0, 0}), kIOReturnSuccess); });
}

}  // namespace
}  // namespace VideoOutputTest
