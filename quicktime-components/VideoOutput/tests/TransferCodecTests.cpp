// The transfer codec called as the ICM calls it, on a begun video output of the emulated box: what it would send
// the driver for each frame, which destinations and frames it refuses, which frames are late, its properties.
#include "VideoOutputFixture.h"

#include "TransferFrameRecord.h"

#include <QuickTimeTesting/CallSelector.h>
#include <QuickTimeTesting/RoutineRows.h>

#include <cstring>
#include <utility>

namespace VideoOutputTest {
namespace {

// Opens the box's output and the matching transfer codec, then makes the calls the ICM would make
// and compares the answers with tables of cases. A test starts with beginOn, which supplies the
// world and an initialized codec, then builds parameters with paramsFor and, where frames follow,
// calls Preflight before BeginBand. recordOf sends a frame that is already late, so the
// TransferFrameRecord that BeginBand fills can be read as plain data. Two tests go further and
// look at the pictures that left the box. The fixture owns the codec, the stopped time base and
// the handles until TearDown.
constexpr ComponentResult kCodecConditionErr = -8972;
constexpr SInt16 kSetComponentPropertySelect = -13;
constexpr SInt16 kGetComponentPropertySelect = -12;
constexpr SInt16 kGetComponentPropertyInfoSelect = -11;

using QuickTimeTesting::callSelector;

// The caller owns the handle until it goes to paramsFor or into `handles`. Fields not set here
// stay zero from NewHandleClear, and idSize must hold the bare structure's size before an
// extension is appended after it.
ImageDescriptionHandle newDescription(CodecType type, int width, int height)
{
    auto description = reinterpret_cast<ImageDescriptionHandle>(NewHandleClear(sizeof(ImageDescription)));
    (**description).idSize = sizeof(ImageDescription);
    (**description).cType = type;
    (**description).width = int16_t(width);
    (**description).height = int16_t(height);
    return description;
}

void addExtension(ImageDescriptionHandle description, OSType type, std::vector<uint8_t> bytes)
{
    Handle extension = NewHandle(long(bytes.size()));
    memcpy(*extension, bytes.data(), bytes.size());
    // The extension's bytes are copied into the description, which grows to hold them, so the
    // temporary handle can be disposed of straight away. The description handle itself stays the
    // same.
    ASSERT_EQ(AddImageDescriptionExtension(description, extension, long(type)), noErr);
    DisposeHandle(extension);
}

// Both spell 0x0F00, which is 3840: the first with its high byte first, the second with its low
// byte first. Reading either in the wrong order gives 0x000F0000, so a row-bytes check tells at
// once which order was used.
const std::vector<uint8_t> kBigEndian3840{0x00, 0x00, 0x0F, 0x00};
const std::vector<uint8_t> kLittleEndian3840{0x00, 0x0F, 0x00, 0x00};

// Keeps one output, one codec and the output's current world for a test, and replaces all three
// together when beginOn is called again. Descriptions handed to the codec are kept in `handles`
// rather than disposed of by the tests, so they outlive each call that was given them.
class TransferCodecTest : public VideoOutputTest {
protected:
    void TearDown() override
    {
        // The codec goes first, while the output it draws to may still be open and before the
        // descriptions it was handed are disposed of. The base TearDown comes last because it
        // closes the outputs and ends the program's set-up.
        if (codec)
            CloseComponent(codec);
        DisposeTimeBase(stopped);
        for (Handle handle : handles)
            DisposeHandle(handle);
        VideoOutputTest::TearDown();
    }

    // Begins the box's output on this mode (closing the one before); the codec of its type, initialized.
    void beginOn(VideoStandardEnum standard, VideoFormatEnum format, CodecType type)
    {
        // closeOutput also takes the instance off the base fixture's list, so TearDown does not
        // close it a second time. A test that closes the output itself must set `output` to null
        // for the same reason.
        if (output)
            closeOutput(output);
        output = openOutput();
        // modeID answers 0 when the driver has no such mode. ASSERT_EQ returns from beginOn only,
        // not from the test that called it.
        ASSERT_EQ(begin(output, modeID(standard, format)), noErr);
        // The world is valid only between Begin and End, so it is fetched after begin and again on
        // each beginOn. Parameters built from an earlier world must not be reused.
        world = gworldOf(output);
        if (codec)
            CloseComponent(codec);
        // The component's subtype is the pixel type it decodes, so '2vuy' and 'v210' are looked up
        // separately and a change of type needs a newly opened codec.
        ComponentDescription looking{'imdc', type, 'VLNV', 0, 0};
        ASSERT_EQ(OpenAComponent(FindNextComponent(nullptr, &looking), &codec), noErr);
        // This local hides the member of the same name, which is a CodecCapabilities filled by
        // Preflight. The two structures are unrelated.
        ImageSubCodecDecompressCapabilities capabilities{};
        capabilities.recordSize = sizeof capabilities;
        ASSERT_EQ(ImageCodecInitialize(codec, &capabilities), noErr);
        // The base decompressor allocates this many bytes for each frame's record. The tests pass
        // a TransferFrameRecord of their own as userDecompressRecord, so the sizes have to agree.
        EXPECT_EQ(capabilities.decompressRecordSize, int32_t(sizeof(TransferFrameRecord)));
        EXPECT_TRUE(capabilities.canAsync);
    }

    // The ICM's parameters for a frame of this description into `into` (the begun output's world by default).
    CodecDecompressParams paramsFor(ImageDescriptionHandle description, int width, int height, GWorldPtr into = nullptr)
    {
        // Takes over the description, which TearDown disposes of. Pass each handle only once, and
        // do not dispose of it in the test.
        handles.push_back(reinterpret_cast<Handle>(description));
        CodecDecompressParams params{};
        params.imageDescription = description;
        // Points at the member, so what Preflight writes can be read from `capabilities` after the
        // call. It holds the latest Preflight's answer, not one per frame.
        params.capabilities = &capabilities;
        // A Rect is top, left, bottom, right, so the height comes before the width. bufferSize and
        // frameTime stay zero and null until a test sets them.
        params.srcRect = Rect{0, 0, int16_t(height), int16_t(width)};
        params.dstPixMap = **GetGWorldPixMap(into ? into : world);
        params.port = into ? into : world;
        return params;
    }

    // Frame 7 of `params`, already late at `late` (so nothing of it reaches the driver), its record in `record`.
    ImageSubCodecDecompressRecord lateFrame(CodecDecompressParams& params, ICMFrameTimeRecord& late,
                                            TransferFrameRecord* record)
    {
        // Created once per test and shared by its late frames. A new time base has rate 0, so it
        // stands at 1,000,000 for good and lateness does not depend on how fast the test runs.
        if (!stopped) {
            stopped = NewTimeBase();
            SetTimeBaseValue(stopped, 1000000, 30000);
        }
        // The start value stays 0 and the duration is 1, so the frame ends at 1 while the time
        // base stands at 1,000,000, long past it.
        late = ICMFrameTimeRecord{};
        late.scale = 30000;
        late.base = stopped;
        late.duration = 1;
        // Only the address is stored, so the caller's `late` must live as long as `params` is used
        // with it. That is why it is passed in rather than declared here.
        params.frameTime = &late;
        params.frameNumber = 7;
        ImageSubCodecDecompressRecord drp{};
        drp.baseAddr = params.dstPixMap.baseAddr;
        // A recognisable number in place of real pixels: tests look for 0x1000 in the record's
        // buffer address. Use this only for a late frame.
        drp.codecData = reinterpret_cast<Ptr>(uintptr_t(0x1000));
        drp.userDecompressRecord = record;
        return drp;
    }

    // BeginBand of a late frame: what would have been sent.
    ComponentResult recordOf(CodecDecompressParams& params, TransferFrameRecord* record)
    {
        ICMFrameTimeRecord late;
        ImageSubCodecDecompressRecord drp = lateFrame(params, late, record);
        const ComponentResult result = ImageCodecBeginBand(codec, &params, &drp, 0);
        // EndBand follows even when BeginBand has dropped the frame, and is expected to succeed in
        // both cases. DrawBand is left out, since only the record matters here.
        EXPECT_EQ(ImageCodecEndBand(codec, &drp, noErr, 0), noErr);
        // `late` ends with this function, so the pointer to it must not stay in the caller's
        // parameters.
        params.frameTime = nullptr;
        return result;
    }

    ComponentInstance output = nullptr;
    ComponentInstance codec = nullptr;
    GWorldPtr world = nullptr;
    CodecCapabilities capabilities{};
    TimeBase stopped = nullptr;
    std::vector<Handle> handles;
};

// A bufferSize of 0 means the ICM gave no size, and an extension of 0 means none is added. The
// want fields are compared with the record's buffer.
struct RowBytesCase {
    const char* name;
    VideoFormatEnum format;
    int width, height;
    long bufferSize;
    OSType extension;
    std::vector<uint8_t> extensionBytes;
    uint16_t wantWidth, wantHeight;
    uint32_t wantRowBytes;
};

TEST_F(TransferCodecTest, FrameSizeAndRowBytesFollowTheDescriptionTheBufferAndTheFormat)
{
    // '2vuy' takes 2 bytes a pixel, so 720 pixels make 1440. 'v210' packs 48 pixels into 128 bytes
    // and rounds up: 1280 pixels need 27 groups, or 3456 bytes, and 1920 need exactly 40, or 5120.
    // A '2vuy' buffer of 3904 * 1080 bytes over 1080 lines gives 3904, but a 'v210' buffer of 6000
    // a line still gives 5120.
    const RowBytesCase cases[] = {
        {"720 '2vuy' pixels, nothing else said", kVideoFormatYUV8BitB, 720, 486, 0, 0, {}, 720, 486, 1440},
        {"1280 'v210' pixels, nothing else said", kVideoFormatYUV10BitB, 1280, 720, 0, 0, {}, 1280, 720, 3456},
        {"'BWOR' big-endian", kVideoFormatYUV8BitB, 1920, 1080, 0, 'BWOR', kBigEndian3840, 1920, 1080, 3840},
        {"'BWOR' little-endian", kVideoFormatYUV8BitB, 1920, 1080, 0, 'BWOR', kLittleEndian3840, 1920, 1080, 3840},
        {"'bwor' before the buffer size", kVideoFormatYUV8BitB, 1920, 1080, 4000 * 1080, 'bwor', {0, 0, 0x0F, 0xA0},
         1920, 1080, 4000},
        {"buffer size over the lines", kVideoFormatYUV8BitB, 1920, 1080, 3904 * 1080, 0, {}, 1920, 1080, 3904},
        {"'v210' buffer longer than packed lines", kVideoFormatYUV10BitB, 1920, 1080, 6000 * 1080, 0, {}, 1920, 1080,
         5120},
        {"'v210' buffer of packed lines", kVideoFormatYUV10BitB, 1920, 1080, 5120 * 1080, 0, {}, 1920, 1080, 5120},
    };
    // The output is begun again only when the format or standard changes. Keeping cases of one
    // mode next to each other therefore saves work: these eight need four begins.
    VideoFormatEnum begun = kVideoFormatNone;
    VideoStandardEnum begunStandard = kVideoStandardNone;
    for (const RowBytesCase& c : cases) {
        SCOPED_TRACE(c.name);
        const VideoStandardEnum standard = c.height == 486 ? kVideoStandardNTSC
                                           : c.height == 720 ? kVideoStandard720p5994
                                                             : kVideoStandard1080i5994;
        const CodecType type = c.format == kVideoFormatYUV10BitB ? 'v210' : '2vuy';
        if (c.format != begun || standard != begunStandard) {
            beginOn(standard, c.format, type);
            begun = c.format;
            begunStandard = standard;
        }
        ImageDescriptionHandle description = newDescription(type, c.width, c.height);
        if (c.extension)
            addExtension(description, c.extension, c.extensionBytes);
        CodecDecompressParams params = paramsFor(description, c.width, c.height);
        params.bufferSize = int32_t(c.bufferSize);
        // The buffer size and extensions have to be in place before this call, since the cases
        // check what the codec makes of them.
        ASSERT_EQ(ImageCodecPreflight(codec, &params), noErr);
        TransferFrameRecord record{};
        ASSERT_EQ(recordOf(params, &record), noErr);
        EXPECT_EQ(record.buffer.address, 0x1000u);
        EXPECT_EQ(record.buffer.frameNumber, 7u);
        EXPECT_EQ(record.buffer.format, uint32_t(c.format));
        EXPECT_EQ(record.buffer.width, c.wantWidth);
        EXPECT_EQ(record.buffer.height, c.wantHeight);
        EXPECT_EQ(record.buffer.rowBytes, c.wantRowBytes);
        // The frame carries a time, so the record must say it has a time base and name the very
        // one lateFrame set.
        EXPECT_EQ(record.buffer.noTimeBase, 0u);
        EXPECT_EQ(record.timeBase, stopped);
    }
}

// The 'HDMI' property gives the frame's size and row bytes whatever the ICM says; its 'BWOR' is read as a
// description's is, so a big-endian 3840 is 3840 and not 983,040.
TEST_F(TransferCodecTest, HdmiPropertyOverridesTheFrameSize)
{
    // The mode and the ICM's frame are both 1920 by 1080 while the property says 1280 by 720, so a
    // width or height taken from the wrong source shows up in the record.
    beginOn(kVideoStandard1080i5994, kVideoFormatYUV8BitB, '2vuy');
    struct {
        const char* name;
        std::vector<uint8_t> bwor;
        uint32_t wantRowBytes;
    } const cases[] = {
        {"big-endian", kBigEndian3840, 3840},
        {"little-endian", kLittleEndian3840, 3840},
        {"none: from the buffer", {}, 3000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImageDescriptionHandle hdmi = newDescription('2vuy', 1280, 720);
        // This description does not pass through paramsFor, so it is registered by hand. It stays
        // allocated until TearDown because the codec goes on being used after the property is set.
        handles.push_back(reinterpret_cast<Handle>(hdmi));
        if (!c.bwor.empty())
            addExtension(hdmi, 'BWOR', c.bwor);
        ASSERT_EQ(callSelector(codec, kSetComponentPropertySelect, 'KEYG', 'HDMI', 4, hdmi), noErr);
        CodecDecompressParams params = paramsFor(newDescription('2vuy', 1920, 1080), 1920, 1080);
        // Divided by the property's 720 lines this gives 3000, while the ICM's 1080 lines would
        // give 2000. The last case thus shows which height divides the buffer, and the first two
        // show that 'BWOR' wins over the buffer's 3000.
        params.bufferSize = 3000 * 720;
        ASSERT_EQ(ImageCodecPreflight(codec, &params), noErr);
        TransferFrameRecord record{};
        ASSERT_EQ(recordOf(params, &record), noErr);
        EXPECT_EQ(record.buffer.width, 1280);
        EXPECT_EQ(record.buffer.height, 720);
        EXPECT_EQ(record.buffer.rowBytes, c.wantRowBytes);
    }

    // A null value or a handle too short for a description changes nothing; other properties are refused.
    Handle shortHandle = NewHandleClear(85);
    // An ImageDescription is 86 bytes, so 85 is one byte short of a whole one.
    handles.push_back(shortHandle);
    EXPECT_EQ(callSelector(codec, kSetComponentPropertySelect, 'KEYG', 'HDMI', 4, nullptr), noErr);
    EXPECT_EQ(callSelector(codec, kSetComponentPropertySelect, 'KEYG', 'HDMI', 4, shortHandle), noErr);
    // 'FRMD' can be set but not read: a four-byte value is taken and a null one refused, unlike
    // 'HDMI', where null is accepted. The two lines after it vary the size and the property class,
    // and each alone is enough for paramErr.
    EXPECT_EQ(callSelector(codec, kSetComponentPropertySelect, 'KEYG', 'FRMD', 4, shortHandle), noErr);
    EXPECT_EQ(callSelector(codec, kSetComponentPropertySelect, 'KEYG', 'FRMD', 4, nullptr), paramErr);
    EXPECT_EQ(callSelector(codec, kSetComponentPropertySelect, 'KEYG', 'HDMI', 8, shortHandle), paramErr);
    EXPECT_EQ(callSelector(codec, kSetComponentPropertySelect, 'othr', 'HDMI', 4, shortHandle), paramErr);
    EXPECT_EQ(callSelector(codec, kGetComponentPropertySelect, 'KEYG', 'HDMI', 4, shortHandle, nullptr), noErr);
    EXPECT_EQ(callSelector(codec, kGetComponentPropertySelect, 'KEYG', 'FRMD', 4, shortHandle, nullptr), paramErr);
    ByteCount size = 0;
    // The value size reported is the same 4 that setting requires. Each output pointer is
    // optional, so the next call passes none and must still succeed.
    EXPECT_EQ(callSelector(codec, kGetComponentPropertyInfoSelect, 'KEYG', 'HDMI', nullptr, &size, nullptr), noErr);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(callSelector(codec, kGetComponentPropertyInfoSelect, 'KEYG', 'HDMI', nullptr, nullptr, nullptr), noErr);
    EXPECT_EQ(callSelector(codec, kGetComponentPropertyInfoSelect, 'KEYG', 'BWOR', nullptr, &size, nullptr), paramErr);
}

// Preflight takes only a begun output's world, frames of the mode's codec type, and 240 or 480 lines only where
// they fit the mode; it asks for the 'HL40' destination and says what the codec can do.
TEST_F(TransferCodecTest, PreflightRefusals)
{
    // codecType chooses the codec that is opened and frameType goes into the description. They
    // differ only in the first case, which tests the mismatch.
    struct Case {
        const char* name;
        VideoStandardEnum standard;
        VideoFormatEnum format;
        CodecType codecType, frameType;
        int height;
        ComponentResult want;
    };
    // Every frame is 720 pixels wide, even on modes 1920 or 1280 wide, so the answer turns on type
    // and line count alone. The limits concern 240 and 480 lines: both pass on 486 and fail on
    // larger modes, while 540 on 1080 is neither and passes.
    const Case cases[] = {
        {"'2vuy' on a 10-bit mode", kVideoStandard1080i5994, kVideoFormatYUV10BitB, 'v210', '2vuy', 1080,
         kCodecConditionErr},
        {"'v210' on a 10-bit mode", kVideoStandard1080i5994, kVideoFormatYUV10BitB, 'v210', 'v210', 1080, noErr},
        {"480 lines on 486", kVideoStandardNTSC, kVideoFormatYUV8BitB, '2vuy', '2vuy', 480, noErr},
        {"240 lines on 486", kVideoStandardNTSC, kVideoFormatYUV8BitB, '2vuy', '2vuy', 240, noErr},
        {"480 lines on 1080", kVideoStandard1080i5994, kVideoFormatYUV8BitB, '2vuy', '2vuy', 480, kCodecConditionErr},
        {"240 lines on 720", kVideoStandard720p5994, kVideoFormatYUV8BitB, '2vuy', '2vuy', 240, kCodecConditionErr},
        {"540 lines on 1080", kVideoStandard1080i5994, kVideoFormatYUV8BitB, '2vuy', '2vuy', 540, noErr},
        {"480 lines on 576", kVideoStandardPAL, kVideoFormatYUV8BitB, '2vuy', '2vuy', 480, kCodecConditionErr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        beginOn(c.standard, c.format, c.codecType);
        CodecDecompressParams params = paramsFor(newDescription(c.frameType, 720, c.height), 720, c.height);
        EXPECT_EQ(ImageCodecPreflight(codec, &params), c.want);
        if (c.want != noErr)
            continue;
        EXPECT_EQ(capabilities.flags, 0x12003);
        // The wanted types are a handle to a list ended by a zero, so the second entry checks that
        // 'HL40' is the only type offered.
        ASSERT_NE(params.wantedDestinationPixelTypes, nullptr);
        EXPECT_EQ((*params.wantedDestinationPixelTypes)[0], OSType('HL40'));
        EXPECT_EQ((*params.wantedDestinationPixelTypes)[1], OSType(0));
    }

    // Not an 'HL40' world, an 'HL40' world over other memory, the world of an output that ended: refused.
    const Rect bounds{0, 0, 1080, 1920};
    // The forged world claims 1080 lines of 68 bytes, or 73,440 bytes, over a block of 4096. It
    // may only be looked at, never drawn into.
    std::vector<uint8_t> memory(4096);
    GWorldPtr plain = nullptr, forged = nullptr;
    ASSERT_EQ(QTNewGWorld(&plain, '2vuy', &bounds, nullptr, nullptr, 0), noErr);
    ASSERT_EQ(QTNewGWorldFromPtr(&forged, 'HL40', &bounds, nullptr, nullptr, 0, memory.data(), 68), noErr);
    // Both worlds are tried on the codec left open by the last case. The first has the wrong pixel
    // type; the second has the right type but memory that is not the output's, so the type alone
    // must not be enough.
    for (GWorldPtr into : {plain, forged}) {
        CodecDecompressParams params = paramsFor(newDescription('2vuy', 1920, 1080), 1920, 1080, into);
        EXPECT_EQ(ImageCodecPreflight(codec, &params), kCodecConditionErr);
        GWorldPtr made = nullptr;
        EXPECT_EQ(callSelector(codec, kImageCodecNewImageGWorldSelect, &params, &made, 0), kCodecConditionErr);
    }
    // The forged world refers to `memory`, so it is disposed of before the vector is destroyed.
    DisposeGWorld(plain);
    DisposeGWorld(forged);
}

// The world the ICM draws into for the transfer codec is one of the mode's codec type and the source's size.
TEST_F(TransferCodecTest, NewImageGWorldIsOfTheModesCodecType)
{
    beginOn(kVideoStandard1080i5994, kVideoFormatYUV10BitB, 'v210');
    // The source is smaller than the 1920 by 1080 mode, so the bounds checked below can only have
    // come from the source.
    CodecDecompressParams params = paramsFor(newDescription('v210', 1280, 720), 1280, 720);
    GWorldPtr made = nullptr;
    ASSERT_EQ(callSelector(codec, kImageCodecNewImageGWorldSelect, &params, &made, 0), noErr);
    PixMapHandle pixels = GetGWorldPixMap(made);
    EXPECT_EQ(GetPixMapPixelFormat(pixels), OSType('v210'));
    EXPECT_EQ((**pixels).bounds.right, 1280);
    EXPECT_EQ((**pixels).bounds.bottom, 720);
    // The codec made this world, so it goes back through the codec's own call and not through
    // DisposeGWorld.
    EXPECT_EQ(callSelector(codec, kImageCodecDisposeImageGWorldSelect, made), noErr);
}

// An empty frame is a dropped frame, not a division by zero.
TEST_F(TransferCodecTest, EmptyFrameIsDropped)
{
    beginOn(kVideoStandard1080i5994, kVideoFormatYUV8BitB, '2vuy');
    // In top, left, bottom, right order these are a frame with no height, one with no width, and
    // one whose bottom is above its top, giving a height of -10.
    for (Rect source : {Rect{0, 0, 0, 1920}, Rect{0, 0, 1080, 0}, Rect{10, 0, 0, 1920}}) {
        CodecDecompressParams params = paramsFor(newDescription('2vuy', 1920, 1080), 1920, 1080);
        ASSERT_EQ(ImageCodecPreflight(codec, &params), noErr);
        // Preflight sees the full frame and the empty rectangle is put in afterwards, so it is
        // BeginBand that has to refuse it. The buffer size is not zero, so working out row bytes
        // from it would mean dividing by the empty height.
        params.srcRect = source;
        params.bufferSize = 3840 * 1080;
        TransferFrameRecord record{};
        EXPECT_EQ(recordOf(params, &record), codecDroppedFrameErr);
    }
}

// A frame is late when its time has passed at the time base's rate: going forward, once its end is before now;
// going backward, once its start minus its duration is after now. Late frames are not shown; the others show in
// the order drawn.
TEST_F(TransferCodecTest, LateFramesAreNotShown)
{
    beginOn(kVideoStandard1080i5994, kVideoFormatYUV8BitB, '2vuy');
    ImageSequence sequence = 0;
    ASSERT_EQ(beginSequence(world, '2vuy', 1920, 1080, &sequence), noErr);
    // With a duration of 1001, going forward from -2000 the frame ends at -999 and is late; from
    // -500 it ends at 501 and shows. Going backward, 2000 - 1001 = 999 is still after now and
    // late, while 500 - 1001 = -501 shows. At rate 0 the forward rule holds: -1002 ends at -1 and
    // is late, -1000 ends at 1 and shows.
    struct {
        Fixed rate;
        int64_t value;  // from the time base's time when drawn
        bool shows;
    } const cases[] = {
        {fixed1, -2000, false}, {fixed1, -500, true},  {fixed1, 3000, true},
        {-fixed1, 2000, false}, {-fixed1, 500, true},  {-fixed1, -3000, true},
        {0, -1002, false},      {0, -1000, true},
    };
    const Machine::Time start = clock.now();
    std::vector<int64_t> expected;
    // Each case uses up a number whether it shows or not, so a wrong number names its case. From
    // 40 on, the frames expected are 41, 42, 44, 45 and 47.
    uint32_t number = 40;
    for (const auto& c : cases) {
        TimeBase timeBase = boxTimeBase(c.rate);
        // boxTimeBase has already started the time base from 0, so it is set again right before
        // the frame is drawn. The offsets in the table count from this 100,000, which also keeps
        // each frame time positive.
        SetTimeBaseValue(timeBase, 100000, 30000);
        EXPECT_EQ(decompress(sequence, framePicture(number, 1920, 1080, kVideoFormatYUV8BitB), timeBase,
                             100000 + c.value, 1001),
                  noErr);
        if (c.shows)
            expected.push_back(number);
        number++;
    }
    run(Machine::kNanosPerSecond / 2);
    // A picture stays up for several syncs and black may come first. runsOf reduces that to one
    // entry per run, leaving the order in which the frames appeared.
    EXPECT_EQ(runsOf(shown(Emulator::VideoOutput::Main, start)).numbers, expected);
}

// A frame the ICM has begun (its copy to the box started) but not yet drawn when the program ends or closes the
// output is dropped: DrawBand answers codecDroppedFrameErr without touching the output, and the frame never shows.
TEST_F(TransferCodecTest, FramesQueuedWhenTheOutputEndsOrClosesAreDropped)
{
    for (bool closing : {false, true}) {
        SCOPED_TRACE(closing ? "closed" : "ended");
        beginOn(kVideoStandard1080i5994, kVideoFormatYUV8BitB, '2vuy');
        const uint32_t number = closing ? 77 : 66;
        const auto picture = framePicture(number, 1920, 1080, kVideoFormatYUV8BitB);
        CodecDecompressParams params = paramsFor(newDescription('2vuy', 1920, 1080), 1920, 1080);
        ASSERT_EQ(ImageCodecPreflight(codec, &params), noErr);
        // The copy to the box really starts here, so unlike lateFrame this uses a real picture,
        // which must stay alive through EndBand. No frameTime is set, so the frame cannot be
        // dropped for being late.
        params.bufferSize = int32_t(picture.size());
        TransferFrameRecord record{};
        ImageSubCodecDecompressRecord drp{};
        drp.baseAddr = params.dstPixMap.baseAddr;
        drp.codecData = reinterpret_cast<Ptr>(const_cast<uint8_t*>(picture.data()));
        drp.userDecompressRecord = &record;
        const Machine::Time start = clock.now();
        withMachineTime([&] { ASSERT_EQ(ImageCodecBeginBand(codec, &params, &drp, 0), noErr); });
        if (closing) {
            closeOutput(output);
            // The instance is gone, so the next beginOn must not close it again. In the other pass
            // the output has ended but is still open, and beginOn closes it.
            output = nullptr;
        } else {
            withTimeRunning([&] { ASSERT_EQ(QTVideoOutputEnd(output), noErr); });
        }
        EXPECT_EQ(ImageCodecDrawBand(codec, &drp), codecDroppedFrameErr);
        EXPECT_EQ(ImageCodecEndBand(codec, &drp, codecDroppedFrameErr, 0), noErr);
        // Time for a frame that was wrongly queued to reach the output. The two passes use
        // different numbers, so a picture seen here can be traced to its pass.
        run(Machine::kNanosPerSecond / 4);
        for (int64_t shownNumber : shown(Emulator::VideoOutput::Main, start))
            EXPECT_NE(shownNumber, int64_t(number));
    }
    // The box is free again.
    beginOn(kVideoStandard1080i5994, kVideoFormatYUV8BitB, '2vuy');
}

// The codec's own answers, and the calls it refuses or leaves to the base decompressor.
TEST_F(TransferCodecTest, SelectorsOutsideItsTableGoToTheBaseDecompressor)
{
    beginOn(kVideoStandard1080i5994, kVideoFormatYUV8BitB, '2vuy');
    EXPECT_EQ(GetComponentVersion(codec), 9);
    CodecInfo info{};
    ASSERT_EQ(ImageCodecGetCodecInfo(codec, &info), noErr);
    // typeName is a Pascal string: its first byte is the length and the text starts at the second.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.typeName + 1), info.typeName[0]), "HL40 Transfer");
    EXPECT_EQ(info.vendor, int32_t('VLNV'));
    EXPECT_EQ(ImageCodecGetCodecInfo(codec, nullptr), paramErr);
    struct {
        SInt16 selector;
        ComponentResult canDo;
    } const canDo[] = {
        {kImageCodecPreflightSelect, 1}, {kImageCodecQueueStartingSelect, 1}, {kSetComponentPropertySelect, 1},
        {kComponentGetMPWorkFunctionSelect, 1},
        {kImageCodecBandDecompressSelect, 1},  // the base decompressor's
        {kComponentUnregisterSelect, 0},       // refused, and the base does not do it either
    };
    for (const auto& c : canDo)
        EXPECT_EQ(CallComponentCanDo(codec, c.selector), c.canDo) << c.selector;
    // The values missing from this run are answered: -13 to -11 are the property calls, and -8 is
    // GetMPWorkFunction.
    for (SInt16 refused : {SInt16(-15), SInt16(-14), SInt16(-10), SInt16(-9), SInt16(-7)})
        EXPECT_EQ(callSelector(codec, refused), badComponentSelector) << refused;
    EXPECT_EQ(ImageCodecQueueStarting(codec), noErr);
    EXPECT_EQ(ImageCodecQueueStopping(codec), noErr);
}

// Each row of the codec's table is answered by its own routine, or refused, or left to the table's noErr; calls
// outside it go to the base decompressor (above).
TEST_F(TransferCodecTest, EachRowIsAnsweredByItsRoutine)
{
    beginOn(kVideoStandard1080i5994, kVideoFormatYUV8BitB, '2vuy');
    // For rows that need no arguments beyond the instance, or that are refused before any would be
    // read.
    const auto none = [this](SInt16 s) { return callSelector(codec, s); };
    // A pattern that shows any write: getting 'HDMI' must answer noErr and leave these four bytes
    // as they were. The row before it only reads them as the value of 'FRMD'.
    uint32_t untouched = 0x5A5A5A5A;
    ByteCount size = 0;
    ComponentMPWorkFunctionUPP work = nullptr;
    void* refCon = nullptr;
    CodecInfo info{};
    CodecDecompressParams params = paramsFor(newDescription('2vuy', 1280, 720), 1280, 720);
    GWorldPtr made = nullptr;
    ImageSubCodecDecompressCapabilities decompress{};
    TransferFrameRecord record{};
    ICMFrameTimeRecord late;
    // lateFrame is used directly because the BeginBand row makes the call itself. `late` is
    // declared in the test so that params.frameTime stays valid for all the rows.
    ImageSubCodecDecompressRecord drp = lateFrame(params, late, &record);
    // Its userDecompressRecord is null. Drawing it is an error, while ending it is not.
    ImageSubCodecDecompressRecord noRecord{};
    // Rows hold a name, a selector, the call, the expected answer and sometimes a check of what
    // was written. Their order matters for the image world: NewImageGWorld stores it in `made`,
    // and the DisposeImageGWorld row hands it back and clears the variable.
    QuickTimeTesting::expectRowsAnsweredByTheirRoutines({
        {"RemoveComponentPropertyListener, refused", -15, none, badComponentSelector},
        {"AddComponentPropertyListener, refused", -14, none, badComponentSelector},
        {"SetComponentProperty", kSetComponentPropertySelect,
         [&](SInt16 s) { return callSelector(codec, s, 'KEYG', 'FRMD', 4, &untouched); }, noErr},
        {"GetComponentProperty", kGetComponentPropertySelect,
         [&](SInt16 s) { return callSelector(codec, s, 'KEYG', 'HDMI', 4, &untouched, nullptr); }, noErr,
         [&] { EXPECT_EQ(untouched, 0x5A5A5A5Au); }},
        {"GetComponentPropertyInfo", kGetComponentPropertyInfoSelect,
         [&](SInt16 s) { return callSelector(codec, s, 'KEYG', 'HDMI', nullptr, &size, nullptr); }, noErr,
         [&] { EXPECT_EQ(size, 4u); }},
        {"GetPublicResource, refused", kComponentGetPublicResourceSelect, none, badComponentSelector},
        {"ExecuteWiredAction, refused", kComponentExecuteWiredActionSelect, none, badComponentSelector},
        {"GetMPWorkFunction", kComponentGetMPWorkFunctionSelect,
         [&](SInt16 s) { return callSelector(codec, s, &work, &refCon); }, noErr,
         [&] {
             EXPECT_NE(work, nullptr);
             EXPECT_NE(refCon, nullptr);
         }},
        {"Unregister, refused", kComponentUnregisterSelect, none, badComponentSelector},
        {"Target", kComponentTargetSelect, [&](SInt16 s) { return callSelector(codec, s, codec); }, noErr},
        {"Register, answered by the table", kComponentRegisterSelect, none, noErr},
        {"Version", kComponentVersionSelect, none, 9},
        {"CanDo", kComponentCanDoSelect,
         [&](SInt16 s) { return callSelector(codec, s, kImageCodecQueueStartingSelect); }, 1},
        {"GetCodecInfo", kImageCodecGetCodecInfoSelect, [&](SInt16 s) { return callSelector(codec, s, &info); },
         noErr, [&] { EXPECT_EQ(info.vendor, int32_t('VLNV')); }},
        {"NewImageGWorld", kImageCodecNewImageGWorldSelect,
         [&](SInt16 s) { return callSelector(codec, s, &params, &made, 0); }, noErr,
         [&] { ASSERT_NE(made, nullptr); EXPECT_EQ(GetPixMapPixelFormat(GetGWorldPixMap(made)), OSType('2vuy')); }},
        {"DisposeImageGWorld", kImageCodecDisposeImageGWorldSelect,
         [&](SInt16 s) { return callSelector(codec, s, std::exchange(made, nullptr)); }, noErr},
        {"Preflight", kImageCodecPreflightSelect, [&](SInt16 s) { return callSelector(codec, s, &params); }, noErr,
         [&] { EXPECT_EQ((*params.wantedDestinationPixelTypes)[0], OSType('HL40')); }},
        {"Initialize", kImageCodecInitializeSelect, [&](SInt16 s) { return callSelector(codec, s, &decompress); },
         noErr, [&] { EXPECT_EQ(decompress.decompressRecordSize, int32_t(sizeof(TransferFrameRecord))); }},
        {"BeginBand", kImageCodecBeginBandSelect, [&](SInt16 s) { return callSelector(codec, s, &params, &drp, 0); },
         noErr,
         [&] {
             // The 7 comes from lateFrame and the 720 from the 1280 by 720 source, not from the
             // 1080-line mode. BeginBand answers noErr although the frame is late.
             EXPECT_EQ(record.buffer.frameNumber, 7u);
             EXPECT_EQ(record.buffer.height, 720);
         }},
        {"DrawBand without a record", kImageCodecDrawBandSelect,
         [&](SInt16 s) { return callSelector(codec, s, &noRecord); }, paramErr},
        {"EndBand without a record", kImageCodecEndBandSelect,
         [&](SInt16 s) { return callSelector(codec, s, &noRecord, noErr, 0); }, noErr},
        {"QueueStarting, answered by the table", kImageCodecQueueStartingSelect, none, noErr},
        {"QueueStopping, answered by the table", kImageCodecQueueStoppingSelect, none, noErr},
    });
    params.frameTime = nullptr;
}

}  // namespace
}  // namespace VideoOutputTest
