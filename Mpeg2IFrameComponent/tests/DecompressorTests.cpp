// The decompressor component: what it tells the base decompressor (bands, extension, wanted pixels), its
// selectors and CanDo, decoding through the ICM into destinations of any row bytes, and its run-time registration.
#include "ComponentTestSupport.h"

#include <gtest/gtest.h>

#include <QuickTimeTesting/RoutineRows.h>

using namespace mpeg2_component_test;

namespace {

// Checks the decompressor at two levels. The fixture's tests open an instance and call its
// routines with parameter blocks built by hand, which shows what it asks of the base decompressor
// and which selectors it answers itself or passes on. The decoding test instead takes frames from
// a real compression session through a decompression sequence and compares the pictures. The last
// test registers the component through the bundle's exported function and opens it from that
// registration.
constexpr OSErr codecConditionErr = -8972;

// Holds an instance opened by type and subtype for each test, so no test sees what an earlier one
// initialized or preflighted.
class Decompressor : public ::testing::Test {
protected:
    static void SetUpTestSuite() { useComponentBundles(); }
    void SetUp() override { ASSERT_EQ(noErr, OpenADefaultComponent('imdc', 'Q701', &decompressor)); }
    void TearDown() override { CloseComponent(decompressor); }

    ComponentInstance decompressor = nullptr;
};

}  // namespace

TEST_F(Decompressor, PreflightAsksForWholeFrameBandsTwoVuyAndTheNtscExtension)
{
    // The band and extension columns are compared only when the result is noErr; in the failing
    // rows they play no part.
    struct Case {
        int width, height;
        int16_t band, extendWidth, extendHeight;
        int destinationWidth, destinationHeight;
        OSErr result;
    };
    // The width is extended to a multiple of 32: 720 + 16 = 736 and 1000 + 24 = 1024, while 1920
    // and 1280 already fit. At 720 wide, heights 486 and 480 both give bands of 480 lines and an
    // extension of 6, but 576 gives none. The row of width 4000 has a destination just as wide, so
    // its error comes from the description and not from a destination that is too small.
    const Case cases[] = {
        {720, 486, 480, 16, 6, 720, 486, noErr},
        {720, 480, 480, 16, 6, 720, 480, noErr},
        {720, 576, 576, 16, 0, 720, 576, noErr},
        {1920, 1080, 1080, 0, 0, 1920, 1080, noErr},
        {1280, 720, 720, 0, 0, 1280, 720, noErr},
        {1000, 500, 500, 24, 0, 1000, 500, noErr},
        {1920, 1080, 1080, 0, 0, 1920, 540, codecConditionErr},   // the frame is drawn whole
        {720, 486, 480, 16, 6, 720, 479, codecConditionErr},
        {1920, 1080, 1080, 0, 0, 960, 1080, codecConditionErr},
        {0, 1080, 0, 0, 0, 1920, 1080, badImageDescription},
        {4000, 1080, 0, 0, 0, 4000, 1080, badImageDescription},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " into "
            + std::to_string(c.destinationWidth) + "x" + std::to_string(c.destinationHeight));
        ImageDescriptionHandle description = newDescription('Q701', c.width, c.height, 0);
        CodecCapabilities capabilities{};
        CodecDecompressParams params{};
        params.imageDescription = description;
        params.capabilities = &capabilities;
        // A Rect lists top, left, bottom, right, so the height comes before the width.
        params.dstPixMap.bounds = Rect{0, 0, int16_t(c.destinationHeight), int16_t(c.destinationWidth)};
        ASSERT_EQ(c.result, ImageCodecPreflight(decompressor, &params));
        if (c.result == noErr) {
            EXPECT_EQ(c.band, capabilities.bandMin);
            EXPECT_EQ(c.band, capabilities.bandInc);
            EXPECT_EQ(c.extendWidth, capabilities.extendWidth);
            EXPECT_EQ(c.extendHeight, capabilities.extendHeight);
            // No single pixel size is asked for; the formats wanted are in a list that ends with
            // 0, here '2vuy' alone.
            EXPECT_EQ(0, capabilities.wantedPixelSize);
            ASSERT_NE(nullptr, params.wantedDestinationPixelTypes);
            EXPECT_EQ(OSType('2vuy'), (*params.wantedDestinationPixelTypes)[0]);
            EXPECT_EQ(0u, (*params.wantedDestinationPixelTypes)[1]);
        }
        DisposeHandle(reinterpret_cast<Handle>(description));
    }
}

TEST_F(Decompressor, InitializeDeclaresItsRecordAndMultiBufferAwarenessToCallersThatKnowIt)
{
    // recordSize tells the codec how much of the structure its caller knows. At 24 the codec sets
    // the multi-buffer flag and clears the request for DecodeBand on all frames; at 23 both must
    // keep the values they had before the call.
    for (int32_t recordSize : {23, 24}) {
        ImageSubCodecDecompressCapabilities capabilities{};
        capabilities.recordSize = recordSize;
        // Set beforehand so that both outcomes can be seen: cleared for a caller with 24 bytes,
        // left alone for one with 23.
        capabilities.baseCodecShouldCallDecodeBandForAllFrames = true;
        ASSERT_EQ(noErr, ImageCodecInitialize(decompressor, &capabilities));
        EXPECT_EQ(16, capabilities.decompressRecordSize);
        EXPECT_TRUE(capabilities.canAsync);
        EXPECT_EQ(recordSize > 23, bool(capabilities.subCodecIsMultiBufferAware));
        EXPECT_EQ(recordSize <= 23, bool(capabilities.baseCodecShouldCallDecodeBandForAllFrames));
    }
}

TEST_F(Decompressor, SelectorsOfItsTablesAnswerThemselvesAndTheRestGoToTheBaseDecompressor)
{
    // These are answered by the decompressor's own tables, whatever the base decompressor says.
    const SInt16 own[] = {-6, -4, -3, -2, -1, 0x00, 0x08, 0x200, 0x201, 0x202, 0x203, 0x204, 0x205, 0x206};
    for (SInt16 selector : own)
        EXPECT_EQ(1, CallComponentCanDo(decompressor, selector)) << selector;
    // The base decompressor's own answers: it does Register, PreDecompress, BandDecompress and Flush.
    const std::pair<SInt16, ComponentResult> base[] = {{-8, 0}, {-7, 0}, {-5, 1}, {0x05, 1}, {0x06, 1}, {0x0C, 1},
        {0x01, 0}, {0x207, 0}, {0x100, 0}, {0x300, 0}};
    // Asked through the open instance, so the question can be passed on to the base decompressor.
    for (auto [selector, answer] : base)
        EXPECT_EQ(answer, CallComponentCanDo(decompressor, selector)) << selector;

    EXPECT_EQ(noErr, callSelector(decompressor, kImageCodecFlushSelect));  // the base's
    // The null pointer for the size is caught first and gives paramErr; with a valid pointer the
    // same selector gives unimpErr, as the row test below shows.
    EXPECT_EQ(paramErr, callSelector(decompressor, kImageCodecGetCompressedImageSizeSelect, 0, 0, 0, 0, 0));
    EXPECT_EQ(paramErr, ImageCodecGetCodecInfo(decompressor, nullptr));
    auto canDo = reinterpret_cast<ComponentResult (*)(Handle, SInt16)>(bundleEntry("CVlnMPEG2IFrameDecompressorCanDo"));
    ASSERT_NE(nullptr, canDo);
    // Through an open instance the answer for 0x05 is 1, but it comes from the base. With null
    // storage the routine has to return 0 and not follow the pointer, while 0x203 needs only its
    // own table.
    EXPECT_EQ(0, canDo(nullptr, 0x05));  // no base decompressor to ask
    EXPECT_EQ(1, canDo(nullptr, 0x203));
}

// Each row of the decompressor's table is answered by its own routine, refused, or left to the table's noErr.
TEST_F(Decompressor, EachRowIsAnsweredByItsRoutine)
{
    const auto none = [this](SInt16 s) { return callSelector(decompressor, s); };
    CodecInfo info{};
    long size = 0;
    ImageDescriptionHandle description = newDescription('Q701', 720, 486, 0);
    // The parameter block is shared by the Preflight and BeginBand rows, so it describes a frame
    // that Preflight accepts: 720x486 with a destination of the same size.
    CodecCapabilities capabilities{};
    CodecDecompressParams params{};
    params.imageDescription = description;
    params.capabilities = &capabilities;
    params.dstPixMap.bounds = Rect{0, 0, 486, 720};
    params.bufferSize = 1000;
    ImageSubCodecDecompressCapabilities decompress{};
    // At 24 the caller knows the whole set of fields that the initialize test above looks at.
    decompress.recordSize = 24;
    // 16 bytes is the record size that Initialize declares. In a real decode the base decompressor
    // supplies this memory; here the test has to.
    uint8_t record[16] = {};
    ImageSubCodecDecompressRecord drp{};
    drp.userDecompressRecord = record;
    // A second, zeroed record that the BeginBand row never touches. DrawBand finds no frame data
    // in it and has to report a dropped frame.
    uint8_t emptyRecord[16] = {};
    ImageSubCodecDecompressRecord empty{};
    empty.userDecompressRecord = emptyRecord;
    // A row that expects noErr with no further check proves little about which routine ran, so
    // most routines with output also have what they wrote checked.
    QuickTimeTesting::expectRowsAnsweredByTheirRoutines({
        {"GetMPWorkFunction, refused", kComponentGetMPWorkFunctionSelect, none, badComponentSelector},
        {"Unregister, refused", kComponentUnregisterSelect, none, badComponentSelector},
        {"Target", kComponentTargetSelect, [&](SInt16 s) { return callSelector(decompressor, s, decompressor); },
         noErr},
        {"Register, refused", kComponentRegisterSelect, none, badComponentSelector},
        {"Version", kComponentVersionSelect, none, 0x40001},
        {"CanDo", kComponentCanDoSelect,
         [&](SInt16 s) { return callSelector(decompressor, s, kImageCodecDrawBandSelect); }, 1},
        {"GetCodecInfo", kImageCodecGetCodecInfoSelect,
         [&](SInt16 s) { return callSelector(decompressor, s, &info); }, noErr,
         [&] { EXPECT_EQ(0, info.compressFlags & 0x80); }},
        {"GetCompressedImageSize", kImageCodecGetCompressedImageSizeSelect,
         [&](SInt16 s) { return callSelector(decompressor, s, 0, 0, 0, 0, &size); }, unimpErr},
        {"Preflight", kImageCodecPreflightSelect, [&](SInt16 s) { return callSelector(decompressor, s, &params); },
         noErr, [&] { EXPECT_EQ(480, capabilities.bandMin); }},
        {"Initialize", kImageCodecInitializeSelect,
         [&](SInt16 s) { return callSelector(decompressor, s, &decompress); }, noErr,
         [&] { EXPECT_EQ(16, decompress.decompressRecordSize); }},
        {"BeginBand", kImageCodecBeginBandSelect,
         [&](SInt16 s) { return callSelector(decompressor, s, &params, &drp, 0); }, noErr,
         [&] { EXPECT_EQ(kCodecFrameTypeKey, drp.frameType); }},
        {"DrawBand of a frame without data", kImageCodecDrawBandSelect,
         [&](SInt16 s) { return callSelector(decompressor, s, &empty); }, codecDroppedFrameErr},
        {"EndBand, answered by the table", kImageCodecEndBandSelect,
         [&](SInt16 s) { return callSelector(decompressor, s, &empty, 0, 0); }, noErr},
        {"QueueStarting, answered by the table", kImageCodecQueueStartingSelect, none, noErr},
        {"QueueStopping, answered by the table", kImageCodecQueueStoppingSelect, none, noErr},
    });
    DisposeHandle(reinterpret_cast<Handle>(description));
}

// Frames of a session decode through a decompression sequence into worlds of their own row bytes: padded rows,
// and the 486-line picture drawn through the extension the base decompressor adds.
TEST(DecompressorDecoding, SessionFramesDecodeIntoDestinationsOfAnyRowBytes)
{
    useComponentBundles();
    struct Case {
        int width, height;
        long rowBytes;
        CodecType cType;
    };
    // At two bytes a pixel, 1440 and 3840 are exactly one line of 720 and 1920 pixels. Rows of
    // 2048 and 4096 leave 608 and 256 bytes of padding, which shows that lines are placed by the
    // destination's row bytes and not by the width.
    const Case cases[] = {
        {720, 486, 1440, 'QNES'},
        {720, 486, 2048, 'QNES'},
        {1920, 1080, 3840, 'Q701'},
        {1920, 1080, 4096, 'Q701'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " wide, rows of " + std::to_string(c.rowBytes));
        Bytes source = picture(c.width, c.height, 3);
        // Filled in by the session and disposed at the end of each case. The sequence needs this
        // description, since the codec type in it was chosen during compression.
        ImageDescriptionHandle description = nullptr;
        std::vector<EncodedFrame> frames
            = encodeThroughSession({source}, c.width, c.height, c.width > 720 ? 12'500'000 : 6'250'000, &description);
        ASSERT_EQ(1u, frames.size());
        EXPECT_EQ(c.cType, (**description).cType);
        Destination destination(c.width, c.height, c.rowBytes);
        Sequence sequence(description, destination);
        ASSERT_EQ(noErr, sequence.begun());
        ASSERT_EQ(noErr, sequence.decode(frames[0].data));
        // The coded 480 lines of a 486-line picture are its lines 5 to 484.
        int first = c.height == 486 ? 5 : 0, lines = c.height == 486 ? 480 : c.height;
        // Takes the same lines from the source, at two bytes a pixel. For 720x486 a line is 1440
        // bytes, so the range runs from 5 * 1440 = 7200 up to 485 * 1440 = 698400.
        Bytes expected(source.begin() + first * c.width * 2, source.begin() + (first + lines) * c.width * 2);
        // The coding is lossy, so the pictures are compared by signal-to-noise ratio in decibels
        // and not byte for byte.
        EXPECT_GT(psnr(expected, destination.picture(first, lines, c.width)), 32.0);
        DisposeHandle(reinterpret_cast<Handle>(description));
    }
}

TEST(DecompressorRegistration, RegistersAtRunTimeForQ701)
{
    useComponentBundles();
    // The function is looked up by name in the bundle, takes no arguments and returns the new
    // registration.
    auto registerDecompressor = reinterpret_cast<Component (*)()>(bundleEntry("RegisterKvMPEG2IFrameDecomp"));
    ASSERT_NE(nullptr, registerDecompressor);
    Component registered = registerDecompressor();
    ASSERT_NE(nullptr, registered);
    ComponentDescription description{};
    ASSERT_EQ(noErr, GetComponentInfo(registered, &description, nullptr, nullptr, nullptr));
    EXPECT_EQ(OSType('imdc'), description.componentType);
    EXPECT_EQ(OSType('Q701'), description.componentSubType);
    EXPECT_EQ(OSType('appl'), description.componentManufacturer);
    // The flags must equal cmpThreadSafe exactly, so any further flag in the registration fails
    // here.
    EXPECT_EQ(uint32_t(cmpThreadSafe), description.componentFlags);
    ComponentInstance instance = nullptr;
    // Opened from the returned component and not by type, so that it is this registration that
    // gets tested and not another decompressor for 'Q701'.
    ASSERT_EQ(noErr, OpenAComponent(registered, &instance));
    EXPECT_EQ(0x40001, CallComponentVersion(instance));
    CloseComponent(instance);
    // Comes after closing the instance, because a component with open instances can't be
    // unregistered. Removing it keeps later searches in this process from finding it.
    UnregisterComponent(registered);
}
