// The compressor component: what a session's options make of its settings, the pixel buffers it asks for, its
// queue of ten frames, the settings record and text, and its selectors.
#include "ComponentTestSupport.h"
#include "ImageCodecSelectors.h"
#include "KvCodecTypes.h"

#include <QuickTimeTesting/RoutineRows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace mpeg2_component_test;
using com_velnor_kdt_SDK::SKvMpeg2CompressionOptions;

namespace {

// Drives the compressor in two ways. The fixture's tests open a component instance, call its codec
// routines directly and read the results back from the settings record, the session options, the
// image description and the pixel buffer attributes. The queue tests run a whole compression
// session and look at the frames it emits. In the fixture, attributes can be read only after a
// successful prepare, which also leaves its choices in the settings record. Settings stay in the
// instance from call to call, so tests that loop over cases set each field they depend on.
constexpr Fixed fixedRate(double rate) { return static_cast<Fixed>(rate * 65536); }

// Each test gets its own fixture object and so its own component instance, which means settings
// changed by one test don't reach the next. The instance lives from SetUp to TearDown, the
// attributes until the destructor.
class Compressor : public ::testing::Test {
protected:
    static void SetUpTestSuite() { useComponentBundles(); }
    void SetUp() override { ASSERT_EQ(noErr, OpenADefaultComponent('imco', 'Q701', &compressor)); }
    void TearDown() override { CloseComponent(compressor); }

    // Reads the codec's current settings into a plain record. The handle starts empty, so the size
    // check shows that the codec itself grew it to the record's size. The checks are EXPECT
    // because gtest's ASSERT macros can't be used in a function that returns a value.
    SKvMpeg2CompressionOptions settings()
    {
        SKvMpeg2CompressionOptions record{};
        Handle handle = NewHandle(0);
        EXPECT_EQ(noErr, ImageCodecGetSettings(compressor, handle));
        EXPECT_EQ(long(sizeof record), GetHandleSize(handle));
        memcpy(&record, *handle, sizeof record);
        DisposeHandle(handle);
        return record;
    }

    // Passes any number of bytes as settings, so a test can offer a record that is too short or
    // too long. The temporary handle is disposed before the caller reads anything back, so a later
    // settings() shows what the codec itself has kept.
    ComponentResult setSettings(const void* bytes, long size)
    {
        Handle handle = nullptr;
        PtrToHand(bytes, &handle, size);
        ComponentResult result = ImageCodecSetSettings(compressor, handle);
        DisposeHandle(handle);
        return result;
    }

    // Prepares the compressor for a session of this size and options; the attributes it asks for are kept.
    ComponentResult prepare(ImageDescriptionHandle description, ICMCompressionSessionOptionsRef options)
    {
        // Tests call prepare once per case, so the dictionary of the previous case is released
        // here. Clearing the pointer keeps a call that fails without writing a new dictionary from
        // leaving a released one for the destructor to release again.
        if (attributes)
            CFRelease(attributes);
        attributes = nullptr;
        return ImageCodecPrepareToCompressFrames(compressor, nullptr, options, description, nullptr, &attributes);
    }

    // Gives the number stored under a key, or -1 if the key is absent or its value is not a
    // number. The expected values are zero or more, so a missing key can't pass for a match. Needs
    // a successful prepare first. The value belongs to the dictionary and is not released here.
    int32_t attribute(CFStringRef key)
    {
        auto value = static_cast<CFTypeRef>(CFDictionaryGetValue(attributes, key));
        // A pixel buffer attribute such as the pixel format may be one number or an array of
        // acceptable ones; for an array the first entry counts.
        if (value && CFGetTypeID(value) == CFArrayGetTypeID())
            value = CFArrayGetValueAtIndex(static_cast<CFArrayRef>(value), 0);
        int32_t number = -1;
        if (value && CFGetTypeID(value) == CFNumberGetTypeID())
            CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberSInt32Type, &number);
        return number;
    }

    ComponentInstance compressor = nullptr;
    // Owned by the fixture: replaced by the next prepare, or released by the destructor.
    CFDictionaryRef attributes = nullptr;

    // gtest runs this after TearDown, so the dictionary is released when the component is already
    // closed.
    ~Compressor() override
    {
        if (attributes)
            CFRelease(attributes);
    }
};

// Reads the rate back from the options in bytes per second, to show whether prepare has changed
// the caller's own options. If the property can't be read the result stays 0, which no case
// expects.
int32_t averageDataRate(ICMCompressionSessionOptionsRef options)
{
    int32_t rate = 0;
    ICMCompressionSessionOptionsGetProperty(options, kQTPropertyClass_ICMCompressionSessionOptions,
        kICMCompressionSessionOptionsPropertyID_AverageDataRate, sizeof rate, &rate, nullptr);
    return rate;
}

}  // namespace

TEST_F(Compressor, SessionOptionsChooseTheFrameRateCodeAndClampTheBitRate)
{
    // bytesPerSecond goes into the options before prepare and bytesPerSecondAfter is read from the
    // same options afterwards. The record holds the rate in bits, so bitRate is eight times
    // bytesPerSecondAfter in each row.
    struct Case {
        int width, height;
        double frameRate;
        int32_t bytesPerSecond;
        uint32_t frameRateCode, compressionType, bitRate;
        int32_t bytesPerSecondAfter;
        CodecType cType;
    };
    // The 1920 and 1280 wide rows clamp to 50 to 300 million bits a second: 50'000'000 bytes are
    // 400 million bits, cut to 300 million, and 37'500'000 bytes are written back. The 720 wide
    // rows clamp to 10 to 50 million: 500'000 bytes are 4 million bits, raised to 10 million, or
    // 1'250'000 bytes. Frame rate codes don't follow the order of the rates: 24 gives 1 and 23.976
    // gives 2. A rate of 15 gets the same code 5 as 29.97.
    const Case cases[] = {
        {1920, 1080, 23.976, 20'000'000, 2, 26, 160'000'000, 20'000'000, 'Q701'},
        {1920, 1080, 29.97, 50'000'000, 5, 26, 300'000'000, 37'500'000, 'Q701'},
        {1920, 1080, 59.94, 1'000'000, 8, 26, 50'000'000, 6'250'000, 'Q701'},
        {1920, 1080, 60, 12'500'000, 7, 26, 100'000'000, 12'500'000, 'Q701'},
        {1920, 1080, 15, 12'500'000, 5, 26, 100'000'000, 12'500'000, 'Q701'},
        {1280, 720, 24, 12'500'000, 1, 26, 100'000'000, 12'500'000, 'Q701'},
        {1280, 720, 50, 12'500'000, 6, 26, 100'000'000, 12'500'000, 'Q701'},
        {720, 486, 29.97, 12'500'000, 5, 25, 50'000'000, 6'250'000, 'QNES'},
        {720, 486, 30, 500'000, 4, 25, 10'000'000, 1'250'000, 'QNES'},
        {720, 576, 25, 3'000'000, 3, 25, 24'000'000, 3'000'000, 'QNES'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " at " + std::to_string(c.frameRate));
        // Each description starts as 'Q701', so the 'QNES' expected for the 720 wide sizes must
        // have been written into it by prepare.
        ImageDescriptionHandle description = newDescription('Q701', c.width, c.height, 0);
        ICMCompressionSessionOptionsRef options = sessionOptions(fixedRate(c.frameRate), c.bytesPerSecond);
        ASSERT_EQ(noErr, prepare(description, options));
        // Read only after prepare, because that call is what turns the session's options into the
        // record's rate codes and types.
        SKvMpeg2CompressionOptions record = settings();
        EXPECT_EQ(c.frameRateCode, record.frameRateCode);
        EXPECT_EQ(c.compressionType, record.compressionType);
        EXPECT_EQ(c.bitRate, record.bitRate);
        EXPECT_EQ(c.bytesPerSecondAfter, averageDataRate(options));
        EXPECT_EQ(c.cType, (**description).cType);
        ICMCompressionSessionOptionsRelease(options);
        DisposeHandle(reinterpret_cast<Handle>(description));
    }
}

// The extension fills each dimension up to the next multiple of 128. For 720x486 that is 720 + 48
// = 768 and 486 + 26 = 512; for 1920x1080 the width is already 15 times 128 and the height becomes
// 1080 + 72 = 1152. The same sizes also decide the matrix and whether the description gets colour
// information.
TEST_F(Compressor, AsksForTwoVuyRowsOf128BytesExtendedTo128PixelMultiples)
{
    struct Case {
        int width, height;
        int32_t right, bottom;
        CFStringRef matrix;
        bool colorInfo;
    };
    const Case cases[] = {
        {720, 486, 48, 26, kCVImageBufferYCbCrMatrix_ITU_R_601_4, false},
        {1920, 1080, 0, 72, kCVImageBufferYCbCrMatrix_ITU_R_709_2, true},
        {1280, 720, 0, 48, kCVImageBufferYCbCrMatrix_ITU_R_709_2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        ImageDescriptionHandle description = newDescription('Q701', c.width, c.height, 0);
        ICMCompressionSessionOptionsRef options = sessionOptions(fixedRate(29.97), 12'500'000);
        ASSERT_EQ(noErr, prepare(description, options));
        EXPECT_EQ(int32_t('2vuy'), attribute(kCVPixelBufferPixelFormatTypeKey));
        EXPECT_EQ(c.width, attribute(kCVPixelBufferWidthKey));
        EXPECT_EQ(c.height, attribute(kCVPixelBufferHeightKey));
        // This is the alignment of a row in bytes, while the two extensions below count pixels and
        // lines.
        EXPECT_EQ(128, attribute(kCVPixelBufferBytesPerRowAlignmentKey));
        EXPECT_EQ(c.right, attribute(kCVPixelBufferExtendedPixelsRightKey));
        EXPECT_EQ(c.bottom, attribute(kCVPixelBufferExtendedPixelsBottomKey));
        // The matrix is a string, for which attribute() would give -1, so it is compared directly
        // and by content.
        EXPECT_TRUE(CFEqual(c.matrix, CFDictionaryGetValue(attributes, kCVImageBufferYCbCrMatrixKey)));
        Fixed gamma = 0;
        EXPECT_EQ(noErr, ICMImageDescriptionGetProperty(description, kQTPropertyClass_ImageDescription,
                             kICMImageDescriptionPropertyID_GammaLevel, sizeof gamma, &gamma, nullptr));
        // Fixed has 16 fraction bits: 0x0002 is 2 and 0x3333 / 65536 is about 0.2, so the gamma
        // level is 2.2.
        EXPECT_EQ(0x00023333, gamma);
#pragma pack(push, 2)
        // With two-byte packing the struct is 10 bytes, 4 for the type and 2 for each of the three
        // values. Natural alignment would pad it to 12, and the size passed to the property call
        // would no longer be that of the packed layout.
        struct {
            uint32_t type;
            uint16_t primaries, transferFunction, matrix;
        } nclc{};
#pragma pack(pop)
        // For 720x486 the call has to fail, since that description is to carry no colour
        // information; for the two larger sizes it has to succeed.
        EXPECT_EQ(c.colorInfo, ICMImageDescriptionGetProperty(description, kQTPropertyClass_ImageDescription,
                                   kICMImageDescriptionPropertyID_NCLCColorInfo, sizeof nclc, &nclc, nullptr)
                == noErr);
        if (c.colorInfo) {
            EXPECT_EQ((std::vector<int>{6, 1, 1}), (std::vector<int>{nclc.primaries, nclc.transferFunction, nclc.matrix}));
        }
        ICMCompressionSessionOptionsRelease(options);
        DisposeHandle(reinterpret_cast<Handle>(description));
    }
}

// The options are the source of the frame rate and data rate, so without them prepare has to hand
// back an error. The row test below makes the same check through the selector.
TEST_F(Compressor, PrepareReturnsTheErrorOfMissingOptions)
{
    ImageDescriptionHandle description = newDescription('Q701', 1920, 1080, 0);
    EXPECT_EQ(paramErr, prepare(description, nullptr));
    DisposeHandle(reinterpret_cast<Handle>(description));
}

TEST(CompressorQueue, NineFramesWaitTheTenthEmitsTheFirstAndCompletionEmitsTheRestInOrder)
{
    useComponentBundles();
    ICMCompressionSessionOptionsRef options = sessionOptions(fixedRate(29.97), 6'250'000);
    Session session(720, 486, options);
    ICMCompressionSessionOptionsRelease(options);
    ASSERT_EQ(noErr, session.created());
    // One buffer serves for every frame, so the display time is what tells the emitted frames
    // apart.
    CVPixelBufferRef buffer = pixelBufferOf(picture(720, 486, 1), 720, 486);
    // Display times are the frame's index times 100, which lets the loop at the end check the
    // order from the index alone.
    for (int i = 0; i < 9; ++i)
        ASSERT_EQ(noErr, session.encode(buffer, i * 100));
    EXPECT_TRUE(session.emitted.empty());
    ASSERT_EQ(noErr, session.encode(buffer, 900));
    ASSERT_EQ(1u, session.emitted.size());
    // An eleventh frame makes the full queue move on once more before completion, so the order is
    // checked past the ten places of the queue.
    ASSERT_EQ(noErr, session.encode(buffer, 1000));
    ASSERT_EQ(noErr, session.completeAll());
    ASSERT_EQ(11u, session.emitted.size());
    for (size_t i = 0; i < session.emitted.size(); ++i) {
        EXPECT_EQ(TimeValue64(i) * 100, session.emitted[i].displayTime);
        EXPECT_EQ(kICMFrameType_I, session.emitted[i].type);
        EXPECT_EQ(MediaSampleFlags(mediaSampleDoesNotDependOnOthers), session.emitted[i].flags);
        EXPECT_GT(session.emitted[i].data.size(), 1000u);
    }
    CVPixelBufferRelease(buffer);
}

// A size the codec does not code: each frame stays queued, so the queue fills and refuses an eleventh.
TEST(CompressorQueue, FramesThatFailStayQueuedUntilTheQueueIsFull)
{
    useComponentBundles();
    ICMCompressionSessionOptionsRef options = sessionOptions(fixedRate(29.97), 6'250'000);
    Session session(640, 480, options);
    ICMCompressionSessionOptionsRelease(options);
    // The session is created even for this size, so the failure can only show once a frame is
    // coded.
    ASSERT_EQ(noErr, session.created());
    CVPixelBufferRef buffer = pixelBufferOf(picture(640, 480, 1), 640, 480);
    for (int i = 0; i < 9; ++i)
        ASSERT_EQ(noErr, session.encode(buffer, i * 100));
    // The first nine calls only queue their frames and succeed. The tenth is the first that has to
    // code one, and so the first to report the codec's error.
    EXPECT_EQ(codecErr, session.encode(buffer, 900));
    EXPECT_EQ(paramErr, session.encode(buffer, 1000));
    EXPECT_TRUE(session.emitted.empty());
    CVPixelBufferRelease(buffer);
}

// A refused record still gets noErr, so a refusal shows only in settings that read back unchanged.
// The accepted record comes last, to prove that the same path does store a valid one.
TEST_F(Compressor, SettingsTakeOnlyAWholeRecordWithFieldsInRange)
{
    SKvMpeg2CompressionOptions good = settings();
    // The three numeric fields get the highest accepted value, so the refused 3, 3 and 5 lie just
    // above the range and 0 just below it.
    good.scanMode = 2;
    good.quantScaleMode = 2;
    good.intraDcPrecision = 4;
    good.progressive = 1;
    // Copies the good record and changes one field, so each refused record has a single reason to
    // be refused.
    auto with = [&good](auto change) {
        SKvMpeg2CompressionOptions record = good;
        change(record);
        return record;
    };
    const SKvMpeg2CompressionOptions refused[] = {
        with([](auto& r) { r.scanMode = 0; }),
        with([](auto& r) { r.scanMode = 3; }),
        with([](auto& r) { r.quantScaleMode = 0; }),
        with([](auto& r) { r.quantScaleMode = 3; }),
        with([](auto& r) { r.intraDcPrecision = 0; }),
        with([](auto& r) { r.intraDcPrecision = 5; }),
        with([](auto& r) { r.size = 31; }),
    };
    SKvMpeg2CompressionOptions before = settings();
    for (const SKvMpeg2CompressionOptions& record : refused) {
        // The full length is passed here even for the record whose own size field says 31: that
        // case tests the field, while the calls after the loop test the length of the handle.
        EXPECT_EQ(noErr, setSettings(&record, sizeof record));
        SKvMpeg2CompressionOptions after = settings();
        EXPECT_EQ(0, memcmp(&before, &after, sizeof before));
    }
    // One byte more than the 32-byte record. It begins with the same valid bytes, so only the
    // length can be the reason for refusing it; the call with 31 bytes does the same on the short
    // side.
    uint8_t longer[33] = {};
    memcpy(longer, &good, sizeof good);
    EXPECT_EQ(noErr, setSettings(&good, 31));
    EXPECT_EQ(noErr, setSettings(longer, sizeof longer));
    EXPECT_EQ(noErr, ImageCodecSetSettings(compressor, nullptr));
    SKvMpeg2CompressionOptions after = settings();
    EXPECT_EQ(0, memcmp(&before, &after, sizeof before));

    // The record just refused at 31 and 33 bytes is taken at its true length.
    EXPECT_EQ(noErr, setSettings(&good, sizeof good));
    after = settings();
    EXPECT_EQ(0, memcmp(&good, &after, sizeof good));
}

TEST_F(Compressor, SettingsTextSaysScanRoundingPrecisionAndForcedDctFrames)
{
    struct Case {
        uint32_t scan, rounding, precision;
        uint8_t progressive;
        const char* text;
    };
    // The precision field counts from 8 bits, so 1 to 4 read as 8 to 11 bits. The line about DCT
    // frames appears only with progressive set, and the four rows cover both scan patterns with
    // both rounding types.
    const Case cases[] = {
        {1, 1, 1, 0,
            "Compress using the Zigzag scan pattern\nRounding Type: MPEG-2 ISO\nDC Precision: 8 bits"},
        {2, 2, 2, 1,
            "Compress using the Alternate scan pattern\nRounding Type: Velnor Custom\nDC Precision: 9 bits"
            "\nForce DCT frame"},
        {1, 2, 3, 0, "Compress using the Zigzag scan pattern\nRounding Type: Velnor Custom\nDC Precision: 10 bits"},
        {2, 1, 4, 0, "Compress using the Alternate scan pattern\nRounding Type: MPEG-2 ISO\nDC Precision: 11 bits"},
    };
    for (const Case& c : cases) {
        // Starting from the current record keeps its size field and the other fields valid. All
        // four fields named in the text are then set, because the instance still holds the
        // previous case's values.
        SKvMpeg2CompressionOptions record = settings();
        record.scanMode = c.scan;
        record.quantScaleMode = c.rounding;
        record.intraDcPrecision = c.precision;
        record.progressive = c.progressive;
        ASSERT_EQ(noErr, setSettings(&record, sizeof record));
        Handle text = nullptr;
        ASSERT_EQ(noErr, callSelector(compressor, kImageCodecGetSettingsAsTextSelect, &text));
        // The handle is always expected to be 255 bytes, whatever the length of the text, so the
        // text ends at its zero byte and not at the end of the handle.
        ASSERT_EQ(255, GetHandleSize(text));
        EXPECT_STREQ(c.text, *text);
        DisposeHandle(text);
    }
}

// An unsupported selector must be turned down twice, by CanDo and by the call itself, so that the
// two answers can't drift apart.
TEST_F(Compressor, CanDoAnswersForItsRoutinesAndOtherSelectorsAreRefused)
{
    const SInt16 routines[] = {-6, -4, -3, -2, -1, 0x00, 0x02, 0x0B, 0x0C, 0x0D, 0x1A, 0x2E, 0x2F, 0x30, 0x31, 0x32,
        0x33, 0x37, 0x38, 0x39};
    const SInt16 others[] = {-10, -9, -8, -7, -5, 0x01, 0x05, 0x06, 0x34, 0x3C, 0x3D, 0x200};
    for (SInt16 selector : routines)
        EXPECT_EQ(1, CallComponentCanDo(compressor, selector)) << selector;
    for (SInt16 selector : others) {
        EXPECT_EQ(0, CallComponentCanDo(compressor, selector)) << selector;
        EXPECT_EQ(badComponentSelector, callSelector(compressor, selector)) << selector;
    }
    // The bundle's exported CanDo routine is also called directly. It takes just the selector,
    // without the storage handle that the decompressor's routine has.
    auto canDo = reinterpret_cast<ComponentResult (*)(SInt16)>(bundleEntry("CVlnMPEG2IFrameCompressorCanDo"));
    ASSERT_NE(nullptr, canDo);
    EXPECT_EQ(1, canDo(0x38));
    EXPECT_EQ(0, canDo(0x3A));
    EXPECT_EQ(0x40001, CallComponentVersion(compressor));
}

// Each row of the compressor's table is answered by its own routine. Its dialog's rows are called by selector on
// a real dialog in the settings dialog's tests, and the session's by the ICM in the session tests.
TEST_F(Compressor, EachRowIsAnsweredByItsRoutine)
{
    // For rows whose selector takes no arguments.
    const auto none = [this](SInt16 s) { return callSelector(compressor, s); };
    CodecInfo info{};
    long size = 0;
    Handle settingsHandle = NewHandle(0);
    // The record differs from the current one in the scan mode, which is what the SetSettings row
    // looks for afterwards.
    SKvMpeg2CompressionOptions changed = settings();
    changed.scanMode = 2;
    Handle changedHandle = nullptr;
    PtrToHand(&changed, &changedHandle, sizeof changed);
    Handle text = nullptr;
    Handle items = nullptr;
    Point any{-1, -1};
    // Each flag starts as the opposite of what its row expects, so an untouched flag fails the
    // check.
    Boolean handled = true, ok = false;
    short hit = 0;
    // A row gives a name, a selector, the call, the expected result and, where the result alone
    // proves little, a check of what the routine wrote.
    QuickTimeTesting::expectRowsAnsweredByTheirRoutines({
        {"Target", kComponentTargetSelect, [&](SInt16 s) { return callSelector(compressor, s, compressor); }, noErr},
        {"Version", kComponentVersionSelect, none, 0x40001},
        {"CanDo", kComponentCanDoSelect,
         [&](SInt16 s) { return callSelector(compressor, s, kImageCodecCompleteFrameSelect); }, 1},
        {"GetCodecInfo", kImageCodecGetCodecInfoSelect, [&](SInt16 s) { return callSelector(compressor, s, &info); },
         noErr, [&] { EXPECT_EQ(0x80, info.compressFlags & 0x80); }},
        {"GetMaxCompressionSize", kImageCodecGetMaxCompressionSizeSelect,
         [&](SInt16 s) { return callSelector(compressor, s, 0, 0, 24, 0, &size); }, noErr,
         [&] { EXPECT_EQ(1'750'000, size); }},
        {"GetSettings", kImageCodecGetSettingsSelect,
         [&](SInt16 s) { return callSelector(compressor, s, settingsHandle); }, noErr,
         [&] { EXPECT_EQ(long(sizeof changed), GetHandleSize(settingsHandle)); }},
        {"SetSettings", kImageCodecSetSettingsSelect,
         [&](SInt16 s) { return callSelector(compressor, s, changedHandle); }, noErr,
         [&] { EXPECT_EQ(2u, settings().scanMode); }},
        {"GetSettingsAsText", kImageCodecGetSettingsAsTextSelect,
         [&](SInt16 s) { return callSelector(compressor, s, &text); }, noErr,
         [&] {
             ASSERT_NE(nullptr, text);
             // Scan mode 2 comes from the SetSettings row, so this row has to stay after it. The
             // 28 characters compared end with the word Alternate.
             EXPECT_EQ(0, strncmp(*text, "Compress using the Alternate", 28));
         }},
        {"GetDITLForSize", kImageCodecGetDITLForSizeSelect,
         [&](SInt16 s) { return callSelector(compressor, s, &items, &any); }, noErr,
         [&] {
             ASSERT_NE(nullptr, items);
             // An item list begins with its item count less one as a big-endian 16-bit number.
             // Joining the two bytes by hand gives the same value on any host.
             EXPECT_EQ(8, (**items << 8 | (*items)[1]));
         }},
        {"DITLEvent", kImageCodecDITLEventSelect,
         [&](SInt16 s) { return callSelector(compressor, s, nullptr, 0, nullptr, &hit, &handled); }, noErr,
         [&] { EXPECT_FALSE(handled); }},
        {"DITLValidateInput", kImageCodecDITLValidateInputSelect,
         [&](SInt16 s) { return callSelector(compressor, s, &ok); }, noErr, [&] { EXPECT_TRUE(ok); }},
        {"PrepareToCompressFrames without options", kImageCodecPrepareToCompressFramesSelect,
         [&](SInt16 s) { return callSelector(compressor, s, nullptr, nullptr, nullptr, nullptr, nullptr); },
         paramErr},
    });
    for (Handle handle : {settingsHandle, changedHandle, text, items})
        DisposeHandle(handle);
}

TEST_F(Compressor, AnswersItsSizeCodecInformationAndItemList)
{
    long size = 0;
    // The bound is given without an image or a rectangle: both arguments are 0 here.
    EXPECT_EQ(noErr, callSelector(compressor, kImageCodecGetMaxCompressionSizeSelect, 0, 0, 24, 0, &size));
    EXPECT_EQ(1'750'000, size);
    EXPECT_EQ(paramErr, callSelector(compressor, kImageCodecGetMaxCompressionSizeSelect, 0, 0, 24, 0, 0));

    CodecInfo info{};
    EXPECT_EQ(noErr, ImageCodecGetCodecInfo(compressor, &info));
    EXPECT_EQ(0x80, info.compressFlags & 0x80);
    // typeName is a Pascal string: its first byte is the length and the characters follow.
    EXPECT_EQ(std::string("MPEG-2 I-Frame"), std::string(reinterpret_cast<char*>(info.typeName + 1), info.typeName[0]));
    EXPECT_EQ(paramErr, ImageCodecGetCodecInfo(compressor, nullptr));

    Handle items = nullptr;
    // The point {-1, -1} gets the item list, while a definite size such as {100, 200} is turned
    // down with badComponentSelector.
    Point any{-1, -1}, sized{100, 200};
    EXPECT_EQ(noErr, callSelector(compressor, kImageCodecGetDITLForSizeSelect, &items, &any));
    ASSERT_NE(nullptr, items);
    EXPECT_EQ(8, (**items << 8 | (*items)[1]));  // nine items
    DisposeHandle(items);
    EXPECT_EQ(badComponentSelector, callSelector(compressor, kImageCodecGetDITLForSizeSelect, &items, &sized));
    Boolean ok = false;
    EXPECT_EQ(noErr, callSelector(compressor, kImageCodecDITLValidateInputSelect, &ok));
    EXPECT_TRUE(ok);
}
