// QuickTime programs' calls to the box's video output on the emulated machine, and what left the box.
#include "VideoOutputFixture.h"

#include <Emulator/Box.h>
#include <Emulator/MovingInput.h>
#include <Emulator/Pixels.h>

#include <cstdlib>

namespace VideoOutputTest {

namespace {

// Plays the part of a QuickTime program: it finds and begins the box's output, draws numbered
// pictures into its world, and reads the numbers back from the recorded output frames. A test gets
// a mode with modeID, passes it to begin, then uses gworldOf, beginSequence and decompress, and
// lastly shown and runsOf. Sequences, descriptions, time bases and outputs are listed as they are
// made, and TearDown releases them. Calls that wait on the driver run while machine time passes.
constexpr size_t kRecordedSyncs = 160;

// Answers -1 when a sync carried no picture. Otherwise it reads the number from the pixels, with
// the line length worked out from the frame's own width and format.
int64_t numberShown(const Emulator::OutputFrame& frame)
{
    if (!frame.picture || frame.bytes.empty())
        return -1;
    return Hl40Testing::frameNumberIn(frame.bytes.data(), frame.width, frame.lines, frame.format,
                                      Emulator::bytesPerLine(frame.width, frame.format));
}

}  // namespace

Runs runsOf(const std::vector<int64_t>& shown)
{
    return Hl40Testing::runsOf(shown, [](int64_t number) { return number >= 0; });
}

std::vector<uint8_t> framePicture(uint32_t number, int width, int height, uint32_t format)
{
    return Emulator::packPicture(Emulator::MovingInput(width, height).picture(number), int(format));
}

void VideoOutputTest::SetUpTestSuite()
{
    // Set before the base set-up, so that it is in place for whatever that starts. The final 1
    // replaces a value inherited from the environment.
    setenv("HL40_BUNDLE_PATH_QUICKTIME", HL40_QUICKTIME_COMPONENTS, 1);
    ProgramTest::SetUpTestSuite();
}

void VideoOutputTest::SetUp()
{
    // The base set-up comes first because the boxes are asked for right after it. Recording is
    // switched on for both outputs of each box before any time runs.
    ProgramTest::SetUp();
    for (size_t b = 0; b < machine().boxCount(); b++)
        for (Emulator::VideoOutput output : {Emulator::VideoOutput::Main, Emulator::VideoOutput::Secondary})
            box(b).recordOutputPictures(output, kRecordedSyncs);
    // The board finishes its start-up before the first call.
    run(Machine::kNanosPerSecond / 2);
}

void VideoOutputTest::TearDown()
{
    // Sequences end first, since they draw into an output's world and use the descriptions and
    // time bases disposed of next. Outputs close while the machine still exists, so the base
    // TearDown is last.
    for (ImageSequence sequence : m_sequences)
        CDSequenceEnd(sequence);
    for (ImageDescriptionHandle description : m_descriptions)
        DisposeHandle(reinterpret_cast<Handle>(description));
    for (TimeBase timeBase : m_timeBases)
        DisposeTimeBase(timeBase);
    withTimeRunning([&] {
        for (ComponentInstance output : m_outputs)
            CloseComponent(output);
    });
    ProgramTest::TearDown();
}

ComponentInstance VideoOutputTest::openOutput()
{
    ComponentDescription looking{QTVideoOutputComponentType, 0, 'VLNV', 0, 0};
    Component component = FindNextComponent(nullptr, &looking);
    EXPECT_NE(component, nullptr);
    ComponentInstance output = nullptr;
    EXPECT_EQ(OpenAComponent(component, &output), noErr);
    // Only an instance that really opened is listed for TearDown. After a failure the caller gets
    // null.
    if (output)
        m_outputs.push_back(output);
    return output;
}

void VideoOutputTest::closeOutput(ComponentInstance output)
{
    withTimeRunning([&] { EXPECT_EQ(CloseComponent(output), noErr); });
    // Taken off the list so that TearDown does not close it again.
    std::erase(m_outputs, output);
}

// Asks the driver over a connection of its own. Driver indices start at 0 and mode IDs at 1, so a
// match at index 4 gives 5, and 0 is left to mean none. The first match ends the search.
long VideoOutputTest::modeID(VideoStandardEnum standard, VideoFormatEnum format)
{
    const io_connect_t connect = openConnection(serviceOf("com_velnor_kdt_VideoOutputDriver"));
    uint64_t count = 0;
    EXPECT_EQ(scalarCall(connect, kVideoOutputGetBufferVideoModeCount, {}, &count), kIOReturnSuccess);
    long found = 0;
    for (uint64_t index = 0; index < count && !found; index++) {
        VideoMode mode{};
        // The call takes the room available in `size` and writes back the size returned, so it is
        // set afresh for each mode.
        size_t size = sizeof mode;
        EXPECT_EQ(IOConnectCallMethod(connect, kVideoOutputGetBufferVideoModeInfo, &index, 1, nullptr, 0, nullptr,
                                      nullptr, &mode, &size),
                  kIOReturnSuccess);
        if (mode.standard == standard && mode.format == format)
            found = long(index) + 1;
    }
    closeConnection(connect);
    return found;
}

ComponentResult VideoOutputTest::begin(ComponentInstance output, long displayModeID)
{
    // The mode has to be chosen before Begin. Begin's own result is returned rather than checked,
    // so the caller decides what to expect.
    EXPECT_EQ(QTVideoOutputSetDisplayMode(output, displayModeID), noErr);
    ComponentResult result = noErr;
    withTimeRunning([&] { result = QTVideoOutputBegin(output); });
    // The board clock is loaded again shortly after its standard changes.
    run(Machine::kNanosPerSecond / 10);
    return result;
}

GWorldPtr VideoOutputTest::gworldOf(ComponentInstance output)
{
    GWorldPtr world = nullptr;
    EXPECT_EQ(QTVideoOutputGetGWorld(output, &world), noErr);
    return world;
}

TimeBase VideoOutputTest::boxTimeBase(Fixed rate)
{
    ComponentDescription looking{clockComponentType, 'HL40', 'VLNV', 0, 0};
    TimeBase timeBase = NewTimeBase();
    m_timeBases.push_back(timeBase);
    SetTimeBaseMasterClock(timeBase, FindNextComponent(nullptr, &looking), nullptr);
    SetTimeBaseValue(timeBase, 0, 30000);
    // The rate is set last, so the time base stands still until its clock and its starting value
    // are in place.
    SetTimeBaseRate(timeBase, rate);
    return timeBase;
}

OSErr VideoOutputTest::beginSequence(GWorldPtr world, CodecType type, int width, int height, ImageSequence* sequence)
{
    auto description = reinterpret_cast<ImageDescriptionHandle>(NewHandleClear(sizeof(ImageDescription)));
    m_descriptions.push_back(description);
    ImageDescription& d = **description;
    d.idSize = sizeof(ImageDescription);
    d.cType = type;
    d.width = int16_t(width);
    d.height = int16_t(height);
    // Resolutions are 16.16 fixed-point numbers, so this is 72 dots an inch. Further down, a
    // clutID of -1 means no colour table.
    d.hRes = d.vRes = 72 << 16;
    d.depth = 24;
    d.spatialQuality = codecNormalQuality;
    d.clutID = -1;
    const Rect source{0, 0, int16_t(height), int16_t(width)};
    *sequence = 0;
    const OSErr error = DecompressSequenceBeginS(sequence, description, nullptr, 0, world, nullptr, &source, nullptr,
                                                 0, nullptr, 0, codecMaxQuality, nullptr);
    // Listed whenever an ID was given out, whatever the error, so TearDown ends it.
    if (*sequence)
        m_sequences.push_back(*sequence);
    return error;
}

OSErr VideoOutputTest::decompress(ImageSequence sequence, const std::vector<uint8_t>& picture, TimeBase timeBase,
                                  int64_t value, int32_t duration)
{
    ICMFrameTimeRecord frameTime{};
    // Splits the 64-bit time into a signed high half and an unsigned low half: 98,000 becomes 0
    // and 98,000, and -1 becomes -1 and 0xFFFFFFFF.
    frameTime.value = wide{int32_t(value >> 32), uint32_t(value)};
    frameTime.scale = 30000;
    frameTime.base = timeBase;
    frameTime.duration = duration;
    // Stays at normal speed even when the time base runs backward or stands still; the direction
    // comes from the time base.
    frameTime.rate = fixed1;
    frameTime.recordSize = sizeof frameTime;
    OSErr result = noErr;
    withMachineTime([&] {
        auto* data = reinterpret_cast<Ptr>(const_cast<uint8_t*>(picture.data()));
        // Without a time base the frame goes through the call that takes no time at all, and
        // `value` and `duration` are ignored.
        result = timeBase ? DecompressSequenceFrameWhen(sequence, data, long(picture.size()), 0, nullptr, nullptr,
                                                        &frameTime)
                          : DecompressSequenceFrameS(sequence, data, long(picture.size()), 0, nullptr, nullptr);
    });
    return result;
}

std::vector<int64_t> VideoOutputTest::shown(Emulator::VideoOutput output, Machine::Time since)
{
    std::vector<int64_t> numbers;
    // One entry per recorded frame, repeats and black included, so callers use runsOf when only
    // the sequence of pictures matters.
    for (const Emulator::OutputFrame& frame : box().outputFrames(output))
        if (frame.time >= since)
            numbers.push_back(numberShown(frame));
    return numbers;
}

void VideoOutputTest::withMachineTime(const std::function<void()>& action)
{
    // The scope must exist before time starts to run and lasts until the action has finished.
    Machine::Clock::ThreadScope scope;
    withTimeRunning(action);
}

}  // namespace VideoOutputTest
