// The scaler's planning of conversions, its refusals, its register words, and its request ids and completions
// on the emulated box.
#include <gtest/gtest.h>

#include <DriverHelpers/InterruptHandler.h>

#include "BoardFixture.h"
#include "Scaler.h"

using namespace com_velnor_kdt_Quarnheim;
using namespace com_velnor_kdt_DriverHelpers;
using Info = ScalerInterface::PrepareScalerRequestInfo;
using Request = ScalerInterface::ScalerRequest;

namespace QuarnheimTest {
namespace {

// What prepareScalerRequest makes of one wish.
struct PlanCase {
    const char* name;
    Info info;
    // The return value: false when source and destination match so well that no conversion is
    // needed. The request is filled in all the same, and the fields below are checked in that case
    // too.
    bool conversion;
    uint16_t sourceWidth, sourceHeight, cropLeft;
    uint16_t destinationWidth, destinationHeight, topOffset;
    // 0 stands for a whole frame and 1 for a single field. The source content in the wish uses the
    // same numbers, with 2 for an interlaced frame.
    uint32_t destinationStructure;
    bool deinterlace;
    VideoDMALineModeEnum lineMode;
    // Whether the second field of the source needs a request of its own.
    bool secondField;
};

// Builds a wish whose source size is the full raster of its standard, as the resolution table
// gives it, even when the content is interlaced; halving to field height is left to the planner.
// The source standard must be in the table, since its row is read unchecked.
Info wish(uint8_t firstField, AspectRatioConversionMethodEnum method, uint32_t content, VideoStandardEnum source,
          VideoStandardEnum destination, VideoFormatEnum sourceFormat = kVideoFormatYUV8BitB)
{
    const ResolutionInfo* row = GetResolutionInformation(source);
    // Initialised by position, so this list has to follow the member order of
    // PrepareScalerRequestInfo.
    return Info{firstField,  method,      content, source, sourceFormat, uint16_t(row->width), uint16_t(row->height),
                0x1000,      destination, kVideoFormatYUV8BitB, 0x800000};
}

// The expected sizes follow from the aspect ratios. A 16:9 centre cut keeps 1920 x 3/4 = 1440
// pixels and crops (1920 - 1440) / 2 = 240. For 2:1, 2048 x 2/3 is 1365.3; 1366 would leave an odd
// crop of 341, so 1368 with a crop of 340 is expected, and 1024 gives 684 and 170 in the same way.
// 2:1 into 1080 lines takes 1080 x 8/9 = 960 with 60 above. A 243-line field with 180 used lines
// has 31.5 to spare on either side, which becomes 31.
const PlanCase kPlans[] = {
    // Letterboxed into NTSC: 360 lines, top offset 63 lowered to 62; progressive content stays a frame, played
    // in the field order the first-field flag gives.
    {"HdProgressiveLetterboxedToNtscFirstField",
     wish(1, kAspectRatioConversionLetterbox, 0, kVideoStandard1080p25, kVideoStandardNTSC), true, 1920, 1080, 0, 720,
     360, 62, 0, false, kVideoDMALineModeOtherFieldFirst, false},
    {"HdProgressiveLetterboxedToNtscSecondField",
     wish(0, kAspectRatioConversionLetterbox, 0, kVideoStandard1080p25, kVideoStandardNTSC), true, 1920, 1080, 0, 720,
     360, 62, 0, false, kVideoDMALineModeStandardFieldFirst, false},
    // 576p50 into 1080i50 keeps a field destination: height halved; 4:3 into 16:9 is pillarboxed.
    {"Sd576pIntoHdFieldsPillarboxed",
     wish(1, kAspectRatioConversionLetterbox, 0, kVideoStandard576p50, kVideoStandard1080i50), true, 720, 576, 0,
     1440, 540, 0, 1, false, kVideoDMALineModeProgressive, false},
    // Other progressive content into an interlaced destination becomes a frame.
    {"PalFrameIntoHdFrame", wish(1, kAspectRatioConversionNone, 0, kVideoStandardPAL, kVideoStandard1080i50), true,
     720, 576, 0, 1440, 1080, 0, 0, false, kVideoDMALineModeStandardFieldFirst, false},
    // An interlaced source smaller than its destination is de-interlaced, each destination field on its own.
    {"NtscUpconvertedDeinterlaced",
     wish(1, kAspectRatioConversionLetterbox, 2, kVideoStandardNTSC, kVideoStandard1080i5994), true, 720, 486, 0,
     1440, 540, 0, 1, true, kVideoDMALineModeProgressive, true},
    // Down-conversion field by field, letterboxed: 180 lines of each 243-line field, 31 lines down.
    {"HdFieldsDownconvertedLetterboxed",
     wish(1, kAspectRatioConversionLetterbox, 2, kVideoStandard1080i5994, kVideoStandardNTSC), true, 1920, 540, 0, 720,
     180, 31, 1, false, kVideoDMALineModeProgressive, true},
    // Centre cut keeps the middle three quarters of a 16:9 picture.
    {"CentreCutToPal", wish(1, kAspectRatioConversionCentreCut, 2, kVideoStandard1080i50, kVideoStandardPAL), true,
     1440, 540, 240, 720, 288, 0, 1, false, kVideoDMALineModeProgressive, true},
    // A 2:1 source keeps two thirds of its width, rounded up so that width and crop stay even.
    {"CentreCutOfTwoToOne", wish(1, kAspectRatioConversionCentreCut, 0, kVideoStandard2K2x1_2398, kVideoStandardNTSC),
     true, 1368, 1024, 340, 720, 486, 0, 0, false, kVideoDMALineModeOtherFieldFirst, false},
    {"CentreCutOfSmallTwoToOne",
     wish(1, kAspectRatioConversionCentreCut, 0, kVideoStandard1K2x1_2398, kVideoStandardNTSC), true, 684, 512, 170,
     720, 486, 0, 0, false, kVideoDMALineModeOtherFieldFirst, false},
    // 2:1 into 16:9 is letterboxed whatever the method: 8/9 of the lines (426 on a 486-line raster).
    {"TwoToOneIntoHd", wish(1, kAspectRatioConversionNone, 0, kVideoStandard2K2x1_2398, kVideoStandard1080p2398), true,
     2048, 1024, 0, 1920, 960, 60, 0, false, kVideoDMALineModeProgressive, false},
    {"TwoToOneIntoNtscWide", wish(1, kAspectRatioConversionNone, 0, kVideoStandard2K2x1_2398, kVideoStandardNTSC16x9),
     true, 2048, 1024, 0, 720, 426, 30, 0, false, kVideoDMALineModeOtherFieldFirst, false},
    // The same raster needs no conversion, but each field is still its own request.
    {"SameInterlacedRaster", wish(1, kAspectRatioConversionLetterbox, 2, kVideoStandard1080i50, kVideoStandard1080i50),
     false, 1920, 540, 0, 1920, 540, 0, 1, false, kVideoDMALineModeProgressive, true},
    {"SameProgressiveRgbRaster",
     wish(1, kAspectRatioConversionLetterbox, 0, kVideoStandard1080p25, kVideoStandard1080p25, kVideoFormatRGB), true,
     1920, 1080, 0, 1920, 1080, 0, 0, false, kVideoDMALineModeProgressive, false},
    // De-interlaced into a progressive frame of the same raster: the second field is needed only when the
    // destination runs at a higher frame rate.
    {"NtscIntoFasterProgressive", wish(1, kAspectRatioConversionNone, 2, kVideoStandardNTSC, kVideoStandard486p5994),
     true, 720, 486, 0, 720, 486, 0, 0, true, kVideoDMALineModeProgressive, true},
    {"NtscIntoSameRateProgressive", wish(1, kAspectRatioConversionNone, 2, kVideoStandardNTSC, kVideoStandard486p2997),
     true, 720, 486, 0, 720, 486, 0, 0, true, kVideoDMALineModeProgressive, false},
    // Not de-interlaced: fields of 288 lines into a 486-line frame.
    {"PalFieldsIntoNtscFrame", wish(1, kAspectRatioConversionNone, 2, kVideoStandardPAL, kVideoStandard486p5994),
     true, 720, 288, 0, 720, 486, 0, 0, false, kVideoDMALineModeProgressive, true},
};

// Planning needs no board: the test below uses a Scaler that was never given one through init.
class ScalerPlanTest : public ::testing::TestWithParam<PlanCase> {};

TEST_P(ScalerPlanTest, Plans)
{
    const PlanCase& plan = GetParam();
    Scaler scaler;
    Request request;
    // No plan in the table expects this mode, so a line mode left unwritten fails the comparison.
    VideoDMALineModeEnum lineMode = kVideoDMALineModeNone;
    bool secondField = false;
    EXPECT_EQ(scaler.prepareScalerRequest(plan.info, &request, &lineMode, &secondField), plan.conversion);
    EXPECT_EQ(request.sourceWidth, plan.sourceWidth);
    EXPECT_EQ(request.sourceHeight, plan.sourceHeight);
    EXPECT_EQ(request.sourceCropLeft, plan.cropLeft);
    // The total width stays that of the whole source line even when a centre cut narrows
    // sourceWidth; the crop is counted within it.
    EXPECT_EQ(request.sourceTotalWidth, plan.info.sourceWidth);
    EXPECT_EQ(request.destinationWidth, plan.destinationWidth);
    EXPECT_EQ(request.destinationHeight, plan.destinationHeight);
    EXPECT_EQ(request.destinationTopOffset, plan.topOffset);
    // Likewise the full destination line, 1920 for a 1440-pixel pillarbox, so that the pitch does
    // not shrink with the picture.
    EXPECT_EQ(request.destinationTotalWidth, GetResolutionInformation(plan.info.destinationStandard)->width);
    EXPECT_EQ(request.destinationStructure, plan.destinationStructure);
    // The content is handed through unchanged: an interlaced frame stays 2 even where the plan
    // takes only one field's lines from it.
    EXPECT_EQ(request.sourceStructure, plan.info.sourceContent);
    EXPECT_EQ(request.deinterlace != 0, plan.deinterlace);
    EXPECT_EQ(lineMode, plan.lineMode);
    EXPECT_EQ(secondField, plan.secondField);
    EXPECT_EQ(request.sourceAddress, plan.info.sourceAddress);
    EXPECT_EQ(request.destinationAddress, plan.info.destinationAddress);
}

// The test name comes from the case, so a new row needs a unique name of letters and digits, as
// GoogleTest demands.
INSTANTIATE_TEST_SUITE_P(Conversions, ScalerPlanTest, ::testing::ValuesIn(kPlans),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ScalerPlanRefusalTest, RefusesWhatItCannotPlan)
{
    Machine::Log::Capture log;
    Scaler scaler;
    Request request;
    // Both outputs start with values a refusal must not leave behind, so the checks below show
    // that they are reset to no mode and no second field.
    VideoDMALineModeEnum lineMode = kVideoDMALineModeProgressive;
    bool secondField = true;
    // Content 1 means fields, which a progressive 1080p25 source cannot supply.
    const Info fields = wish(1, kAspectRatioConversionNone, 1, kVideoStandard1080p25, kVideoStandard1080i50);
    EXPECT_FALSE(scaler.prepareScalerRequest(fields, &request, &lineMode, &secondField));
    EXPECT_TRUE(log.contains("Scaler::prepareScalerRequest - invalid source content does not match the source video "
                             "mode."));
    EXPECT_EQ(lineMode, kVideoDMALineModeNone);
    EXPECT_FALSE(secondField);

    // The wish is made with a valid destination and spoiled afterwards, so the destination
    // standard is the only thing wrong with it.
    Info unknown = wish(1, kAspectRatioConversionNone, 0, kVideoStandard1080p25, kVideoStandard1080i50);
    unknown.destinationStandard = kVideoStandardNone;
    EXPECT_FALSE(scaler.prepareScalerRequest(unknown, &request, &lineMode, &secondField));
    EXPECT_TRUE(log.contains("Scaler::prepareScalerRequest - invalid video standard."));

    // The wish still has its invalid standard, yet each missing output pointer must be reported by
    // its own message.
    EXPECT_FALSE(scaler.prepareScalerRequest(unknown, nullptr, &lineMode, &secondField));
    EXPECT_TRUE(
        log.contains("Scaler::prepareScalerRequest - invalid resultingScalerRequestPtr output parameter."));
    EXPECT_FALSE(scaler.prepareScalerRequest(unknown, &request, nullptr, &secondField));
    EXPECT_TRUE(log.contains("Scaler::prepareScalerRequest - invalid videoReadDMALineModePtr output parameter."));
    EXPECT_FALSE(scaler.prepareScalerRequest(unknown, &request, &lineMode, nullptr));
    EXPECT_TRUE(log.contains("Scaler::prepareScalerRequest - invalid requiresSecondFieldScalingPtr parameter."));
}

// Ids run over 31 bits and wrap to 0; a request is done once the completed count has passed it.
TEST(ScalerIdTest, CompletionIsJudgedAcrossTheWrap)
{
    // The first argument is the number of completed requests, the second the id asked about. With
    // a count of 0 not even id 0 is done; with a count of 1, id 0 is.
    EXPECT_FALSE(Scaler::isIdCompleted(0, 0));
    EXPECT_TRUE(Scaler::isIdCompleted(1, 0));
    EXPECT_FALSE(Scaler::isIdCompleted(1, 1));
    EXPECT_FALSE(Scaler::isIdCompleted(1, 5));
    // The count has gone past 2^31: ids up to 0x7FFFFFFF and 0 to 1 are done, 2 is not.
    EXPECT_TRUE(Scaler::isIdCompleted(0x80000002, 0x7FFFFFFF));
    // The low 31 bits of 0x80000002 are 2, so the next id to finish is 2, while 0 and 1 of the new
    // round are behind the count.
    EXPECT_TRUE(Scaler::isIdCompleted(0x80000002, 1));
    EXPECT_FALSE(Scaler::isIdCompleted(0x80000002, 2));
    // The low 31 bits of the count equal the id here, which means that this request is the next to
    // finish. One completion later the count is 0 and the same id is done, as the last line
    // checks.
    EXPECT_FALSE(Scaler::isIdCompleted(0xFFFFFFFF, 0x7FFFFFFF));
    EXPECT_TRUE(Scaler::isIdCompleted(0, 0x7FFFFFFF));
}

// Each test gets a fresh scaler on the emulated board, so ids start at 0. If init fails, the
// assertion in SetUp keeps the test body from running.
class ScalerTest : public BoardTest {
protected:
    void SetUp() override { ASSERT_TRUE(m_scaler.init(&m_dravo)); }

    // What the driver's interrupt action does once bit 12 came, after the box had time to finish.
    void completeQueued()
    {
        // The box works on its queue in its own time, hence the wait before the dispatch. The
        // scaler takes over the completed count in the dispatch, so a finished request is not
        // reported as done until this has run.
        Machine::sleepFor(50 * Machine::kNanosPerMilli);
        m_scaler.dispatchSecondaryInterrupt();
    }

    // A small request that passes every check: 8-bit frames of 1080i50, one field to one field.
    static Request copyRequest()
    {
        // The braces zero everything not set below, among it the crop, the top offset and the
        // de-interlace flag. The refusal cases rely on this: each of them spoils one thing in a
        // request that would otherwise pass.
        Request request{};
        request.isFirstField = 1;
        request.sourceStructure = 1;
        request.sourceStandard = kVideoStandard1080i50;
        request.sourceFormat = kVideoFormatYUV8BitB;
        request.sourceWidth = request.sourceTotalWidth = 64;
        request.sourceHeight = request.sourceTotalHeight = 8;
        request.sourceAddress = 0x10000;
        request.destinationStructure = 1;
        request.destinationStandard = kVideoStandard1080i50;
        request.destinationFormat = kVideoFormatYUV8BitB;
        request.destinationWidth = request.destinationTotalWidth = 64;
        request.destinationHeight = 8;
        request.destinationAddress = 0x20000;
        return request;
    }

    // The words of the registers a request writes.
    std::vector<uint32_t> scalerRegisters()
    {
        // Read straight from the box and not through the scaler, so that the words are what the
        // board holds.
        std::vector<uint32_t> words;
        for (int reg : {68, 69, 70, 71, 72, 73, 77, 78, 79, 80, 81, 82, 83, 84}) {
            words.push_back(box().peekRegister(reg));
        }
        return words;
    }

    Scaler m_scaler;
};

struct RefusalCase {
    const char* name;
    // Changes the good request in place. A plain function pointer, so the lambdas in the table
    // cannot capture.
    void (*change)(Request&);
    // The log line the refusal must leave, which tells apart checks that all return -1.
    const char* line;
};

// Where one change would trip another check first, a second value moves along with it. The
// 1922-pixel destination also gets a 1922-pixel line, and the odd crop gets an 80-pixel line,
// since 3 + 64 = 67 would not fit into 64. A crop of 2 without that is the overrun case: 2 + 64 =
// 66 on a 64-pixel line. In six-pixel groups 4094 pixels round up to 683 x 6 = 4098, past the 4095
// that 12 bits hold.
const RefusalCase kRefusals[] = {
    {"SourceAddress", [](Request& r) { r.sourceAddress = 0x10002; },
     "Scaler::queueScalerRequest - localMemorySourceBufferAddress does not meet alignment requirements."},
    {"DestinationAddress", [](Request& r) { r.destinationAddress = 0x20001; },
     "Scaler::queueScalerRequest - localMemoryDestinationBufferAddress does not meet alignment requirements."},
    {"RgbDestination", [](Request& r) { r.destinationFormat = kVideoFormatRGB; },
     "Scaler::queueScalerRequest - source and/or destination format unsupported."},
    {"UnknownFormat", [](Request& r) { r.sourceFormat = kVideoFormatNone; },
     "Scaler::queueScalerRequest - source and/or destination format unsupported."},
    {"UnknownStandard", [](Request& r) { r.sourceStandard = kVideoStandardNone; },
     "Scaler::queueScalerRequest - invalid video standard."},
    {"ZeroWidth", [](Request& r) { r.sourceWidth = 0; }, "Scaler::queueScalerRequest - invalid dimensions."},
    // The vertical zoom divides by the source height minus one.
    {"OneSourceLine", [](Request& r) { r.sourceHeight = 1; }, "Scaler::queueScalerRequest - invalid dimensions."},
    {"DestinationWiderThan1920",
     [](Request& r) { r.destinationWidth = r.destinationTotalWidth = 1922; },
     "Scaler::queueScalerRequest - invalid dimensions."},
    {"DestinationWiderThanItsLine", [](Request& r) { r.destinationTotalWidth = 32; },
     "Scaler::queueScalerRequest - invalid dimensions."},
    {"TallerThanTheField", [](Request& r) { r.destinationHeight = 2048; },
     "Scaler::queueScalerRequest - invalid dimensions."},
    // 4082 pixels of 16-pixel groups take 4096 in the 12-bit field of the source frame.
    {"SourceFrameBeyondItsField",
     [](Request& r) { r.sourceFormat = kVideoFormatYUV10BitA; r.sourceTotalWidth = 4082; },
     "Scaler::queueScalerRequest - invalid dimensions."},
    {"SixPixelGroupsBeyondTheField",
     [](Request& r) { r.sourceFormat = kVideoFormatYUV10BitB; r.sourceTotalWidth = 4094; },
     "Scaler::queueScalerRequest - invalid dimensions."},
    // 4096 pixels of 8-bit samples are 2048 words, beyond the 11-bit line length of the destination.
    {"DestinationLineBeyondItsField", [](Request& r) { r.destinationTotalWidth = 4096; },
     "Scaler::queueScalerRequest - invalid dimensions."},
    {"OddWidth", [](Request& r) { r.destinationWidth = 63; },
     "Scaler::queueScalerRequest - width dimensions are not even pixel values."},
    {"OddCrop", [](Request& r) { r.sourceCropLeft = 3; r.sourceTotalWidth = 80; },
     "Scaler::queueScalerRequest - cropping parameters are not even pixel values. PicOunt=3. total src W=80"},
    {"CropBeyondTheLine", [](Request& r) { r.sourceCropLeft = 2; },
     "Scaler::queueScalerRequest - cropping parameters."},
    {"DeinterlacingAField", [](Request& r) { r.deinterlace = 1; },
     "Scaler::queueScalerRequest - source must be interlaced frame to use de-interlacer."},
    {"InterlacedDestination", [](Request& r) { r.destinationStructure = 2; },
     "Scaler::queueScalerRequest - interlaced frame destination is not supported."},
};

// Joins the board fixture with the case parameter, so every refusal runs against a newly
// initialised scaler.
class ScalerRefusalTest : public ScalerTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(ScalerRefusalTest, RefusesWithoutTouchingTheScaler)
{
    Request request = copyRequest();
    GetParam().change(request);
    // Taken before the call and compared after it: a check that came only after the first register
    // write would leave a changed word behind.
    const std::vector<uint32_t> before = scalerRegisters();
    EXPECT_EQ(m_scaler.queueScalerRequest(request), -1);
    EXPECT_TRUE(m_log.contains(GetParam().line)) << GetParam().line;
    EXPECT_EQ(scalerRegisters(), before);
    // The next good request still gets the first id.
    EXPECT_EQ(m_scaler.queueScalerRequest(copyRequest()), 0);
}

INSTANTIATE_TEST_SUITE_P(Checks, ScalerRefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// The words a planned request puts in the source window and frame (70, 71), source control (72), zooms and
// phase (77-81) and destination control (84).
struct WordsCase {
    const char* name;
    Info info;
    // In the order of kWordRegisters below; a word and its register are matched by position only.
    uint32_t words[9];
};

// The other registers a request writes, such as the buffer addresses, are left out here.
constexpr int kWordRegisters[9] = {70, 71, 72, 77, 78, 79, 80, 81, 84};

// Adds the destination format that wish fixes to 8-bit B, and an optional source height where 0
// keeps the height of the standard. The single-field cases need it: content 1 describes a picture
// that is one field already, so an NTSC source is given as 243 lines instead of 486.
Info planned(uint8_t firstField, AspectRatioConversionMethodEnum method, uint32_t content, VideoStandardEnum source,
             VideoFormatEnum sourceFormat, VideoStandardEnum destination, VideoFormatEnum destinationFormat,
             uint16_t sourceHeight = 0)
{
    Info info = wish(firstField, method, content, source, destination, sourceFormat);
    info.destinationFormat = destinationFormat;
    info.sourceHeight = sourceHeight ? sourceHeight : info.sourceHeight;
    return info;
}

constexpr auto kNone = kAspectRatioConversionNone;
constexpr auto kLetterbox = kAspectRatioConversionLetterbox;
// The A packing, while kEightB is the B packing; the two lead to different control words, so they
// cannot be exchanged in the rows below.
constexpr auto kEight = kVideoFormatYUV8BitA;
constexpr auto kEightB = kVideoFormatYUV8BitB;
constexpr auto kTenA = kVideoFormatYUV10BitA;
constexpr auto kTenB = kVideoFormatYUV10BitB;

// Some words can be checked by hand. 0x21C0780 is 540 lines over 1920 pixels, and 0x1540558 a crop
// of 340 over a width of 1368. The 0x804 beside 1024 lines is 2052: 2048 pixels rounded up to 342
// groups of six. For the down-conversion the one extra line makes the vertical zoom r = 181 / 540
// x 65536 = 21966 = 0x55CE, and the second field's phase r x r / 65536 = 7362 = 0x1CC2. The wide
// case has 244 / 540 x 65536 = 29612 = 0x73AC.
const WordsCase kWords[] = {
    // 1080i59.94 fields into NTSC fields: one more line in the vertical zoom, the first field flagged, the
    // second field's phase r x r.
    {"DownConversionFirstField",
     planned(1, kLetterbox, 2, kVideoStandard1080i5994, kEightB, kVideoStandardNTSC, kEightB),
     {0x780, 0x21C0780, 0xC81003C0, 0x5FEB, 0x155A01, 0x55CE, 0x55CE, 0x17DE3F, 0xCA100168}},
    {"DownConversionSecondField",
     planned(0, kLetterbox, 2, kVideoStandard1080i5994, kEightB, kVideoStandardNTSC, kEightB),
     {0x780, 0x21C0780, 0xC81503C0, 0x5FEB, 0x155A01, 0x1CC2, 0x55CE, 0x17DE3F, 0x8A100168}},
    {"DownConversionIntoWideNtsc",
     planned(1, kNone, 2, kVideoStandard1080i5994, kEightB, kVideoStandardNTSC16x9, kEightB),
     {0x780, 0x21C0780, 0xC81003C0, 0x5FEB, 0x155A01, 0x73AC, 0x73AC, 0x11B48B, 0xCA100168}},
    // No down-conversion: a progressive destination frame, or another source standard.
    {"ProgressiveContentIsNoDownConversion",
     planned(1, kLetterbox, 0, kVideoStandard1080i5994, kEightB, kVideoStandardNTSC, kEightB),
     {0x780, 0x4380780, 0xC81203C0, 0x5FEB, 0x155A01, 0x5555, 0x5555, 0x180018, 0x8A100168}},
    {"OtherHdStandardIsNoDownConversion",
     planned(1, kLetterbox, 2, kVideoStandard1080i50, kEightB, kVideoStandardNTSC, kEightB),
     {0x780, 0x21C0780, 0xC81003C0, 0x5FEB, 0x155A01, 0x5555, 0x5555, 0x180018, 0x8A100168}},
    // Reducing fields into fields of the same field order, and of the other.
    {"SameFieldOrderFirstField", planned(1, kNone, 2, kVideoStandard1080i50, kTenB, kVideoStandardPAL, kTenB),
     {0x780, 0x21C0780, 0xC8900500, 0x5FEB, 0x155A01, 0xC444, 0x8888, 0xF000F, 0x8A9001E0}},
    {"SameFieldOrderSecondField", planned(0, kNone, 2, kVideoStandard1080i50, kTenB, kVideoStandardPAL, kTenB),
     {0x780, 0x21C0780, 0xC8950500, 0x5FEB, 0x155A01, 0x8888, 0x8888, 0xF000F, 0x8A9001E0}},
    {"OtherFieldOrderMatchingField", planned(0, kNone, 2, kVideoStandard1080i50, kTenB, kVideoStandardDVPAL, kTenB),
     {0x780, 0x21C0780, 0xC8950500, 0x5FEB, 0x155A01, 0x14CCC, 0x8888, 0xF000F, 0x8A9001E0}},
    {"OtherFieldOrderOtherField", planned(1, kNone, 2, kVideoStandard1080i50, kTenB, kVideoStandardDVPAL, kTenB),
     {0x780, 0x21C0780, 0xC8900500, 0x5FEB, 0x155A01, 0x8888, 0x8888, 0xF000F, 0x8A9001E0}},
    {"ReducedFrame", planned(1, kLetterbox, 0, kVideoStandard1080p25, kTenA, kVideoStandardNTSC, kTenA),
     {0x780, 0x4380780, 0xC88204B0, 0x5FEB, 0x155A01, 0x5555, 0x5555, 0x180018, 0x8A8001C2}},
    // De-interlaced frames into fields, reduced and enlarged, in the destination's field order and not.
    {"DeinterlacedIntoReducedFieldsMatching",
     planned(1, kNone, 2, kVideoStandardPAL, kTenB, kVideoStandard1080i50, kTenB),
     {0x2D0, 0x24002D0, 0xA89A01E0, 0x8002005C, 0x3FF48, 0xF000, 0xF000, 0x88888, 0x88900500}},
    {"DeinterlacedIntoReducedFieldsOther", planned(0, kNone, 2, kVideoStandardPAL, kTenB, kVideoStandard1080i50, kTenB),
     {0x2D0, 0x24002D0, 0xA89E01E0, 0x8002005C, 0x3FF48, 0x7800, 0xF000, 0x88888, 0x88900500}},
    {"DeinterlacedIntoEnlargedFieldsMatching",
     planned(1, kNone, 2, kVideoStandardNTSC, kTenA, kVideoStandard1080i5994, kTenA),
     {0x2D0, 0x1E602D0, 0xA88E01C2, 0x8002005C, 0x3FF48, 0x0, 0x80011C80, 0x732D1, 0x888004B0}},
    {"DeinterlacedIntoEnlargedFieldsOther",
     planned(0, kNone, 2, kVideoStandardNTSC, kTenA, kVideoStandard1080i5994, kTenA),
     {0x2D0, 0x1E602D0, 0xA88A01C2, 0x8002005C, 0x3FF48, 0x46698, 0x80011C80, 0x732D1, 0x888004B0}},
    // A single field enlarged, in the source's field order and not; a frame enlarged.
    {"EnlargedFieldSourceMatching",
     planned(0, kNone, 1, kVideoStandardNTSC, kEight, kVideoStandard1080i5994, kEight, 243),
     {0x2D0, 0xF302D0, 0xA8020168, 0x8002005C, 0x3FF48, 0x4687E, 0x80023A2E, 0x39782, 0x880003C0}},
    {"EnlargedFieldSourceOther", planned(1, kNone, 1, kVideoStandardNTSC, kEight, kVideoStandard1080i5994, kEight, 243),
     {0x2D0, 0xF302D0, 0xA8060168, 0x8002005C, 0x3FF48, 0x0, 0x80023A2E, 0x39782, 0x880003C0}},
    {"EnlargedFrame", planned(1, kNone, 0, kVideoStandard486p5994, kEight, kVideoStandard1080p2997, kEight),
     {0x2D0, 0x1E602D0, 0xA8020168, 0x8002005C, 0x3FF48, 0x0, 0x80023988, 0x3988E, 0x880003C0}},
    // Centre cuts of 2:1 pictures, queued with even widths and crops.
    {"CentreCutTwoToOne",
     planned(1, kAspectRatioConversionCentreCut, 0, kVideoStandard2K2x1_2398, kTenB, kVideoStandardNTSC, kTenB),
     {0x1540558, 0x4000804, 0xC8920558, 0x86A6, 0xF35C1, 0x7980, 0x7980, 0x10DB20, 0x8A9001E0}},
    {"CentreCutSmallTwoToOne",
     planned(1, kAspectRatioConversionCentreCut, 0, kVideoStandard1K2x1_2398, kTenB, kVideoStandardNTSC, kTenB),
     {0xAA02AC, 0x2000402, 0xC89202AC, 0x80010D7E, 0x79974, 0xF300, 0xF300, 0x86D90, 0x8A9001E0}},
};

// Runs plan and queue together on the board, so a changed word can come from either step.
class ScalerWordsTest : public ScalerTest, public ::testing::WithParamInterface<WordsCase> {};

TEST_P(ScalerWordsTest, WritesTheWordsOfThePlan)
{
    Request request;
    VideoDMALineModeEnum lineMode;
    bool secondField;
    // The return value is not looked at: it only says whether a conversion is needed, and the
    // request is queued in either case.
    m_scaler.prepareScalerRequest(GetParam().info, &request, &lineMode, &secondField);
    // Stops here if the request is refused, since the registers would then not hold its words.
    ASSERT_EQ(m_scaler.queueScalerRequest(request), 0);
    for (int i = 0; i < 9; ++i) {
        // The failure message gives the actual word in hexadecimal, in the form the table uses.
        EXPECT_EQ(box().peekRegister(kWordRegisters[i]), GetParam().words[i])
            << "register " << kWordRegisters[i] << std::hex << " 0x" << box().peekRegister(kWordRegisters[i]);
    }
}

INSTANTIATE_TEST_SUITE_P(Plans, ScalerWordsTest, ::testing::ValuesIn(kWords),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScalerTest, FullQueueIsRefused)
{
    // The box reports no free entry from here on. Both ways of queueing have to look at that
    // before they hand out an id.
    box().setFaults({.scalerQueueFull = true});
    EXPECT_EQ(m_scaler.queueScalerRequest(copyRequest()), -1);
    EXPECT_TRUE(m_log.contains("Scaler::queueScalerRequest - FIFO is full."));
    EXPECT_EQ(m_scaler.queueClearRequest(64, 8, kVideoFormatYUV8BitA, 0x20000), -1);
    EXPECT_TRUE(m_log.contains("Scaler::queueClearRequest - FIFO is full."));
}

TEST_F(ScalerTest, PillarboxIsCentredAcrossTheDestinationLine)
{
    // 720x486 4:3 into 1920x1080 16:9: 1440 pixels wide, 240 pixels into each line.
    Request request;
    VideoDMALineModeEnum lineMode;
    bool secondField;
    ASSERT_TRUE(m_scaler.prepareScalerRequest(
        wish(1, kAspectRatioConversionNone, 0, kVideoStandard486p5994, kVideoStandard1080p2997), &request, &lineMode,
        &secondField));
    // Three quarters of 1920, which leaves 480 pixels and so 240 on each side.
    EXPECT_EQ(request.destinationWidth, 1440);
    EXPECT_EQ(m_scaler.queueScalerRequest(request), 0);
    // The left bar moves the start address: 240 pixels of 2 bytes are 480 bytes, so the picture
    // begins at 0x8001E0.
    EXPECT_EQ(box().peekRegister(82), 0x800000u + BytesPerLine(240, kVideoFormatYUV8BitB));
    // Pitch of the whole line, packing, and no full-width flag.
    EXPECT_EQ(box().peekRegister(84), 0x88100000u + 3840 / 4);
    // The 1440 is bytes here, not the destination width: a source line of 720 pixels at 2 bytes
    // each, counted in 360 dwords. The mask keeps the top bit and the 12-bit line length.
    EXPECT_EQ(box().peekRegister(72) & 0x80000FFF, 0x80000000u + 1440 / 4);
}

TEST_F(ScalerTest, ClearWidthsFollowThePackings)
{
    struct {
        uint16_t width;
        VideoFormatEnum format;
        // Null where the clear must be accepted.
        const char* refusal;
    } cases[] = {
        {1920, kVideoFormatYUV10BitB, nullptr},
        {1922, kVideoFormatYUV10BitB, "Scaler::queueClearRequest - width is invalid."},
        {1920, kVideoFormatYUV10BitA, nullptr},
        {1928, kVideoFormatYUV10BitA, "Scaler::queueClearRequest - width is invalid."},
        {63, kVideoFormatYUV8BitA, "Scaler::queueClearRequest - width is invalid."},
        {960, kVideoFormatRGB, nullptr},
        {961, kVideoFormatRGB, "Scaler::queueClearRequest - invalid dimensions."},
        {1922, kVideoFormatYUV8BitB, "Scaler::queueClearRequest - invalid dimensions."},
        {64, kVideoFormatNone, "Scaler::queueClearRequest - format unsupported."},
    };
    // The widths sit on either side of a limit. 1920 is a whole number of groups of 6 and of 16
    // pixels, 1922 is no multiple of 6 and 1928 none of 16. An RGB width counts double, so 960
    // just reaches the 1920-pixel limit and 961 passes it.
    for (const auto& c : cases) {
        // Cleared for each row, since several rows expect the same message and an earlier one
        // would satisfy a later check.
        m_log.clear();
        const int id = m_scaler.queueClearRequest(c.width, 4, c.format, 0x40000);
        EXPECT_EQ(id < 0, c.refusal != nullptr) << c.width << " " << c.format;
        if (c.refusal) {
            EXPECT_TRUE(m_log.contains(c.refusal)) << c.width << " " << c.format;
        }
        // Lets an accepted clear finish before the next row, so that the rows do not pile up in
        // the queue.
        completeQueued();
    }
    // A clear without lines is refused, and so is an address that is even but no multiple of four.
    EXPECT_EQ(m_scaler.queueClearRequest(64, 0, kVideoFormatYUV8BitA, 0x40000), -1);
    EXPECT_EQ(m_scaler.queueClearRequest(64, 2, kVideoFormatYUV8BitA, 0x40002), -1);
    EXPECT_TRUE(m_log.contains("Scaler::queueClearRequest - localMemoryAddress does not meet alignment requirements."));
}

TEST_F(ScalerTest, RgbClearZeroesTwiceTheWidthAsEightBit)
{
    // 960 RGB pixels of 4 bytes fill 3840 bytes, the same as 1920 pixels of 2 bytes. The registers
    // therefore describe a 1920-pixel 8-bit line, with 3840 / 4 = 960 dwords as pitch and as
    // source line length.
    ASSERT_EQ(m_scaler.queueClearRequest(960, 4, kVideoFormatRGB, 0x40000), 0);
    EXPECT_EQ(box().peekRegister(73), 0x80008000u);
    EXPECT_EQ(box().peekRegister(69), 0x80008000u);
    EXPECT_EQ(box().peekRegister(70), 1920u);
    EXPECT_EQ(box().peekRegister(84), 0x8A000000u + 3840 / 4);
    EXPECT_EQ(box().peekRegister(72), 0x88020000u + 3840 / 4);
}

TEST_F(ScalerTest, RequestIsDoneOnlyAfterItsCompletion)
{
    // -1 is what a refused queue call returns, so a caller that did not check it may well ask
    // about it. The answer is no, with a log line, and not a lookup across the wrap.
    EXPECT_FALSE(m_scaler.isRequestDone(-1));
    EXPECT_TRUE(m_log.contains("Scaler - isRequestDone was called with an invalid request ID"));

    const int first = m_scaler.queueClearRequest(64, 8, kVideoFormatYUV8BitA, 0x40000);
    // Clears and conversions draw their ids from one sequence, so one completed count serves both.
    const int second = m_scaler.queueScalerRequest(copyRequest());
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    // Holds however fast the box is, because no dispatch has taken over the count yet.
    EXPECT_FALSE(m_scaler.isRequestDone(first));
    completeQueued();
    EXPECT_TRUE(m_scaler.isRequestDone(first));
    EXPECT_TRUE(m_scaler.isRequestDone(second));
    // Id 2 has not been handed out; an id ahead of the count is not done.
    EXPECT_FALSE(m_scaler.isRequestDone(2));
}

// The handlers registered on the scaler see the completions of the interrupt that woke them.
TEST_F(ScalerTest, HandlersRunAfterTheCountIsTaken)
{
    // Asks the scaler about id 0 from inside the callback. Were the handlers called before the
    // count is taken over, the answer would be no and done would stay false.
    struct Handler : InterruptHandler {
        void handleSecondaryInterrupt(const InterruptDispatcher* source) override
        {
            // The cast holds because this handler is registered with a Scaler and nothing else.
            done = static_cast<const Scaler*>(source)->isRequestDone(0);
        }
        bool done = false;
    } handler;
    m_scaler.registerInterruptCallback(&handler, kInterruptTypeSecondary);
    m_scaler.queueClearRequest(64, 8, kVideoFormatYUV8BitA, 0x40000);
    completeQueued();
    EXPECT_TRUE(handler.done);
    // The handler is local to the test while the scaler lives on in the fixture, so it has to be
    // taken off before it goes out of scope.
    m_scaler.unregisterInterruptCallback(&handler, kInterruptTypeSecondary);
}

// The hardware counter has 5 bits: from 30 to 2 it counted 4 completions.
TEST_F(ScalerTest, CountsCompletionsAcrossTheHardwareCounterWrap)
{
    // Three batches of ten bring the counter to 30 without a wrap. Each batch is dispatched by
    // itself, because a 5-bit counter can tell fewer than 32 new completions apart.
    for (int batch = 0; batch < 3; ++batch) {
        for (int i = 0; i < 10; ++i) {
            ASSERT_GE(m_scaler.queueClearRequest(16, 2, kVideoFormatYUV8BitA, 0x40000), 0);
        }
        completeQueued();
    }
    // Ids start at 0, so the thirtieth request has id 29.
    EXPECT_TRUE(m_scaler.isRequestDone(29));
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(m_scaler.queueClearRequest(16, 2, kVideoFormatYUV8BitA, 0x40000), 30 + i);
    }
    // 34 completions leave 34 - 32 = 2 in the hardware counter, and (2 - 30) modulo 32 gives the 4
    // new ones. A plain difference would be -28.
    completeQueued();
    EXPECT_TRUE(m_scaler.isRequestDone(33));
    EXPECT_FALSE(m_scaler.isRequestDone(34));
}

// Requests the board dropped while it was down must not hold back the ones queued after power returned.
TEST_F(ScalerTest, PowerCycleDoesNotStallLaterRequests)
{
    // The box takes the request but never completes it, which leaves an id that no later count
    // from the hardware will cover.
    box().setFaults({.scalerNeverDone = true});
    const int lost = m_scaler.queueClearRequest(64, 8, kVideoFormatYUV8BitA, 0x40000);
    completeQueued();
    EXPECT_FALSE(m_scaler.isRequestDone(lost));

    // The fault is lifted before the power cycle, so the requests queued afterwards can complete.
    box().setFaults({});
    box().setPowered(false);
    box().setPowered(true);
    // The register window comes back first and the scaler after it, the same order as in a wake,
    // where the replay precedes the scaler's own restart.
    m_dravo.setPowerStateOn();
    m_scaler.setPowerStateOn();
    const int next = m_scaler.queueClearRequest(64, 8, kVideoFormatYUV8BitA, 0x40000);
    completeQueued();
    EXPECT_TRUE(m_scaler.isRequestDone(next));
    // The dropped request counts as done too. Completion is judged by one running count, so the
    // later id can only be done when the earlier one is, and whoever waits for the lost request is
    // released.
    EXPECT_TRUE(m_scaler.isRequestDone(lost));
}

}  // namespace
}  // namespace QuarnheimTest
