// The video output, video input and audio controllers on a register window of the test's making: the words each
// programs for the worked examples, and what they refuse.
#include <cstring>

#include <gmock/gmock.h>

#include <ChipLibrary/DravoRegisters.h>
#include <DriverHelpers/ScalerInterface.h>

#include "AudioInputController.h"
#include "AudioOutputController.h"
#include "Clock.h"
#include "Cyv15g0104trb.h"
#include "FakeBuses.h"
#include "FakeRegisterWindow.h"
#include "Genlock.h"
#include "MemoryManager.h"
#include "OnBoardEepromClass.h"
#include "SDIVideoIO.h"
#include "VideoInputController.h"
#include "VideoOutputController.h"

using namespace com_velnor_kdt_DriverHelpers;
using namespace com_velnor_kdt_HL40UserSettings;
using namespace com_velnor_kdt_Quarnheim;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace QuarnheimTest {
namespace {

// Records the clears it is asked for; refuses them all when told to.
class RecordingScaler : public ScalerInterface {
public:
    // Clears are compared whole through the defaulted equality, so a test can list the expected
    // width, height and address of each request in order.
    struct Clear {
        uint16_t width;
        uint16_t height;
        uint32_t address;
        bool operator==(const Clear&) const = default;
    };
    bool isSourceFormatSupported(VideoFormatEnum) const override { return true; }
    bool isDestinationFormatSupported(VideoFormatEnum) const override { return true; }
    bool prepareScalerRequest(const PrepareScalerRequestInfo&, ScalerRequest*, VideoDMALineModeEnum*,
                              bool*) override
    {
        return false;
    }
    int queueClearRequest(uint16_t width, uint16_t height, VideoFormatEnum format, uint32_t address) override
    {
        // The format check sits in the fake, so a clear in another format fails the test that
        // caused it, although the record itself does not keep the format.
        EXPECT_EQ(format, kVideoFormatRGB);
        clears.push_back({width, height, address});
        // A clear is recorded before the answer is chosen, so refused requests show up in the list
        // too. An accepted one gets its index in the list as its request number: 0 for the first,
        // 1 for the second.
        return refuse ? -1 : int(clears.size() - 1);
    }
    int queueScalerRequest(const ScalerRequest&) override { return -1; }
    bool isRequestDone(int) const override { return true; }

    std::vector<Clear> clears;
    bool refuse = false;
};

// The four controllers brought up in the board driver's order on one window, with a standard box's memory map.
class ControllerRegisterTest : public FakeRegisterTest {
protected:
    // The order matters because each init is handed objects brought up before it: the genlock
    // takes the clock, the audio output takes the memory map, and the video output takes both the
    // genlock and the audio output. The closing takeWrites drops the writes of the bring-up, so
    // that a test sees just those of its own calls.
    ControllerRegisterTest()
    {
        m_clock.init(&m_dravo, nullptr);
        m_genlock.init(&m_dravo, &m_clock);
        m_memory.init(0x4000000);
        m_audioOutput.init(&m_dravo, nullptr, nullptr, nullptr, &m_memory, &m_scaler, false);
        m_videoInput.init(&m_dravo, nullptr, nullptr, nullptr, &m_genlock);
        m_videoOutput.init(&m_dravo, nullptr, nullptr, nullptr, &m_genlock, &m_audioOutput);
        m_window.takeWrites();
    }

    // Taking the writes empties the whole list, not just the entries of this register. A test that
    // wants two registers from the same call therefore reads the second one through word or bits.
    std::vector<uint32_t> writesOf(int reg) { return FakeRegisterWindow::valuesOf(m_window.takeWrites(), reg); }
    // The register as the file last wrote it.
    uint32_t word(DravoRegisterEnum reg)
    {
        UInt32 value = 0;
        m_dravo.read(reg, &value);
        return value;
    }
    // Cuts count bits out of the register, starting at bit low: bits(r(162), 4, 5) shifts right by
    // 4 and keeps the low five bits. The count must stay below 32, since the mask is made by
    // shifting a 32-bit one.
    uint32_t bits(DravoRegisterEnum reg, int low, int count) { return (word(reg) >> low) & ((1u << count) - 1); }

    Clock m_clock;
    Genlock m_genlock;
    MemoryManager m_memory;
    RecordingScaler m_scaler;
    AudioOutputController m_audioOutput;
    VideoInputController m_videoInput;
    VideoOutputController m_videoOutput;
};

// Lets the tests address registers by plain number where the register calls ask for the
// enumeration.
constexpr auto r = [](int n) { return static_cast<DravoRegisterEnum>(n); };

// --- Video output controller ------------------------------------------------------------------------------------

TEST_F(ControllerRegisterTest, ModeTablesGiveTheInvalidModeOutsideThem)
{
    // One index below zero and one past the end: both must answer with the None pair instead of
    // reading beyond the table.
    for (int index : {-1, 62}) {
        const VideoMode mode = m_videoOutput.getBufferVideoModeInfo(index);
        EXPECT_EQ(mode.standard, kVideoStandardNone);
        EXPECT_EQ(mode.format, kVideoFormatNone);
    }
    m_videoOutput.setBufferVideoMode(62);
    EXPECT_THAT(m_log.lines(), ElementsAre(HasSubstr("setBufferVideoMode - buffer video mode 62 out of range")));
    // The refused index leaves the mode the controller had after init, since nothing else in this
    // test has set one.
    EXPECT_EQ(m_videoOutput.getBufferVideoMode().standard, kVideoStandard1080i50);
}

TEST_F(ControllerRegisterTest, NoMainPictureStopsTheEngineAndDisablesTheConnectors)
{
    // The resolution is chosen first because it is the buffer mode that then picks the main
    // picture: mode 58 is 1080p 24, for which a 720p output has no counterpart.
    m_videoOutput.setPrimaryOutputChannelResolution(kUserOutputStandard720p);
    m_videoOutput.setBufferVideoMode(58);
    EXPECT_EQ(word(r(162)) & 1, 0u);
    EXPECT_EQ(word(r(157)) & 1, 0u);
    // The mask takes bit 0 for analog and bit 8 for HDMI. Bit 4, the SDI enable, is left out of
    // the check because SDI stays on.
    EXPECT_EQ(word(r(138)) & 0x101, 0u) << "analog and HDMI disabled; SDI keeps its last standard";
    EXPECT_EQ(m_videoOutput.getMainVideoMode().standard, kVideoStandardNone);
}

TEST_F(ControllerRegisterTest, SameBufferModeTwiceReprogramsNothingUnlessTheCodecJustLeft)
{
    m_videoOutput.setBufferVideoMode(12);
    // Drops the writes of the first change, so that anything found in register 138 afterwards
    // comes from the repeated call.
    m_window.takeWrites();
    m_videoOutput.setBufferVideoMode(12);
    EXPECT_THAT(writesOf(138), IsEmpty());

    m_videoOutput.overridePath();
    // 0x111 gathers the three enable bits: 0 for analog, 4 for SDI and 8 for HDMI.
    EXPECT_EQ(word(r(138)) & 0x111, 0u) << "every connector disabled while the codec holds the outputs";
    EXPECT_TRUE(m_videoOutput.shouldSdiOutputBeBlanked());
    // Resuming programs the connectors and the engine again by itself, without a new buffer mode.
    // Setting mode 12 afterwards is therefore a repeat once more and writes nothing to register
    // 138.
    m_videoOutput.resumePath();
    EXPECT_EQ(word(r(138)) & 0x111, 0x111u);
    EXPECT_EQ(bits(r(162), 4, 5), 5u) << "1080i 59.94 on the main engine again";
    m_window.takeWrites();
    m_videoOutput.setBufferVideoMode(12);
    EXPECT_THAT(writesOf(138), IsEmpty());
}

TEST_F(ControllerRegisterTest, ConnectorsFollowTheirRouting)
{
    m_videoOutput.setBufferVideoMode(12);  // 1080i 59.94, secondary NTSC
    m_videoOutput.setVideoOutputRouting(kVideoOutputRoutingMain, kVideoOutputRoutingMain,
                                        kVideoOutputRoutingSecondary);
    // The third routing argument belongs to HDMI, and bit 9 is set while HDMI shows the main
    // picture; routed to the secondary picture it is clear.
    EXPECT_EQ(bits(r(138), 9, 1), 0u);
    EXPECT_EQ(bits(r(139), 1, 2), 1u) << "bit 1 set, bit 2 clear";
    EXPECT_EQ(word(r(58)), 894u);

    // Progressive standard definition never goes out on SDI.
    m_videoOutput.setBufferVideoMode(22);  // 576p 25 plays as 576p 50
    EXPECT_EQ(m_videoOutput.getMainVideoMode().standard, kVideoStandard576p50);
    // Bit 5 puts the main picture on SDI and bit 4 enables the connector. With a progressive
    // standard-definition main picture bit 5 is cleared in spite of the main routing, while the
    // connector itself stays enabled.
    EXPECT_EQ(bits(r(138), 5, 1), 0u);
    EXPECT_EQ(bits(r(138), 4, 1), 1u);

    // One routing out of range is enough to have the call reported, and the message prints all
    // three values, not just the bad one.
    m_videoOutput.setVideoOutputRouting(VideoOutputController::RoutingEnum(2), kVideoOutputRoutingMain,
                                        kVideoOutputRoutingMain);
    EXPECT_THAT(m_log.lines(), ElementsAre(HasSubstr("setVideoOutputRouting - routing 2, 0, 0 out of range")));
}

TEST_F(ControllerRegisterTest, ClippingCaptionsAndAfdWords)
{
    m_videoOutput.setClipRegister(false, true);
    EXPECT_EQ(bits(r(141), 0, 3), 2u);
    EXPECT_EQ(bits(r(149), 0, 3), 2u);

    m_videoOutput.setBufferVideoMode(10);  // 1080i 50 on SDI
    // On a high-definition standard the captions travel in the ancillary data of SDI, so this
    // switch is turned on before the caption word is expected.
    m_videoOutput.setEnableSdiVanc(true);
    m_videoOutput.setEnableCaptioning(true);
    EXPECT_EQ(word(r(133)), 0xC2070961u);
    m_videoOutput.setEnableAFD(true);
    EXPECT_EQ(word(r(134)), 0xC00F0B41u);
    // Bit 15 stands for captions and bit 14 for AFD. The video output passes both choices on to
    // the audio output controller, which owns register 8; the mute test below sees bit 15 alone
    // when just captions are on.
    EXPECT_EQ(word(r(8)) & 0xC000, 0xC000u) << "the audio output inserts captions and AFD";

    m_videoOutput.setBufferVideoMode(0);  // NTSC: line 21 on SDI and analog
    m_videoOutput.setEnableSdSdiLine21(true);
    m_videoOutput.setEnableSdAnalogLine21(true);
    // The same captioning switch gives a different word than at 1080i 50 above, because the word
    // depends on the standard. Changing mode with captioning on must therefore program it anew.
    EXPECT_EQ(word(r(133)), 0xC3070A61u);
    EXPECT_EQ(bits(r(4), 28, 1), 1u);
    m_videoOutput.setEnableCaptioning(false);
    EXPECT_EQ(word(r(133)), 0u);
    EXPECT_EQ(bits(r(4), 28, 1), 0u);
}

TEST_F(ControllerRegisterTest, AnalogTimingOfTheRoutedStandard)
{
    m_videoOutput.setBufferVideoMode(6);  // 720p 50
    EXPECT_EQ(word(r(0)), 396u + (1980u << 16));
    EXPECT_EQ(word(r(1)), 40u);
    // A 720p 50 line has 1980 samples, 1280 of them active. The active part runs from 260, checked
    // in register 3 below, to 260 + 1280 = 1540.
    EXPECT_EQ(word(r(2)), 1540u + (255u << 16));
    // The mask leaves bits 13 to 15 out of the comparison, so this test says nothing about their
    // value.
    EXPECT_EQ(word(r(3)) & 0xFFFF1FFF, 260u + (5u << 16) + (6u << 24) + (0xFu << 28));
    EXPECT_EQ(bits(r(4), 20, 1), 1u) << "progressive";
    EXPECT_EQ(bits(r(4), 31, 1), 1u);
    EXPECT_EQ(bits(r(138), 0, 2), 3u);
}

// Fields of the proc amp words as signed 11-bit values: {b, c, m3, m2, m1}.
std::vector<int> procampFields(uint32_t word61, uint32_t word62, uint32_t word63)
{
    // An 11-bit field of 1024 or more is negative in two's complement: 0x600 is 1536, and 1536 -
    // 2048 gives -512.
    auto field = [](uint32_t word, int shift) {
        const int value = int((word >> shift) & 0x7FF);
        return value >= 1024 ? value - 2048 : value;
    };
    // The contrast c is the one field read without a sign. Its normal value is 1024 and its top is
    // 2047, which would come out as -1024 and -1 if it were treated like the others.
    return {field(word61, 0), int((word61 >> 16) & 0x7FF), field(word62, 0), field(word62, 16), field(word63, 0)};
}

TEST_F(ControllerRegisterTest, HdmiProcampWorkedExamplesAndHueEdges)
{
    struct Case {
        int hue;
        std::vector<int> fields;  // b, c, m3, m2, m1
    };
    // Hue is in hundredths of a degree, brought into one turn and then mapped to 1024 sine
    // entries: 27000 * 1024 / 36000 is entry 768. The cosine is the entry a quarter turn, or 256,
    // further on, wrapping at 1024. Negative hues wrap upwards, so -27000 equals 9000 and
    // INT32_MIN leaves -11648, which becomes 24352.
    const Case cases[] = {
        {9000, {64, 1024, 0, -512, 512}},
        {0, {64, 1024, 512, 0, 0}},
        {27000, {64, 1024, 0, 512, -512}},  // cosine from entry i - 768
        {35999, {64, 1024, 512, 2, -2}},  // entry 1023 and its cosine 255
        {36000 + 9000, {64, 1024, 0, -512, 512}},
        {-27000, {64, 1024, 0, -512, 512}},
        {-1, {64, 1024, 512, 2, -2}},
        {INT32_MIN, {64, 1024, -230, 456, -456}},  // 24352: entries 692 and 948
        {INT32_MAX, {64, 1024, -226, -458, 458}},  // 11647: entries 331 and 587
    };
    m_videoOutput.setBufferVideoMode(10);  // 1080 lines: no correction
    for (const Case& row : cases) {
        SCOPED_TRACE(::testing::Message() << "hue " << row.hue);
        // After the hue come saturation, contrast and brightness, with 5000 as the neutral value.
        // Saturation 5005 and contrast 5003 would give 512.5 and 1024.6; the expected 512 and 1024
        // show that the fraction is dropped, not rounded.
        m_videoOutput.setHdmiOutputProcamp(row.hue, 5005, 5003, 5000);
        EXPECT_EQ(procampFields(word(r(61)), word(r(62)), word(r(63))), row.fields);
        // The third coefficient is needed twice, in bits 0 to 10 of register 62 and bits 16 to 26
        // of register 63, and the two copies must agree.
        EXPECT_EQ(bits(r(63), 16, 11), bits(r(62), 0, 11)) << "m3 in both words";
        // Puts different values in between the rows, so that every row is a real change and gets
        // programmed. The last pass also leaves these values in place for the repeat after the
        // loop.
        m_videoOutput.setHdmiOutputProcamp(1, 1, 1, 1);
    }
    m_window.takeWrites();
    m_videoOutput.setHdmiOutputProcamp(1, 1, 1, 1);
    EXPECT_THAT(writesOf(61), IsEmpty()) << "unchanged values program nothing";
}

TEST_F(ControllerRegisterTest, ProcampLimitsItsFields)
{
    m_videoOutput.setBufferVideoMode(0);  // 486 lines
    // Ten times the neutral saturation at a hue of 90 degrees drives both sine coefficients past
    // their range.
    m_videoOutput.setHdmiOutputProcamp(9000, 50000, -100, 0);
    const std::vector<int> fields = procampFields(word(r(61)), word(r(62)), word(r(63)));
    // The brightness is limited to -1023 first and the offset of 64 is added afterwards, hence
    // -959.
    EXPECT_EQ(fields[0], -959) << "brightness 0: -1023 + 64";
    EXPECT_EQ(fields[1], 2047) << "a negative contrast gives the top of the range";
    // Both coefficients stop at 1023 in size instead of wrapping round in their 11 bits, where a
    // large positive value would turn negative and invert the colours.
    EXPECT_EQ(fields[3], -1023);
    EXPECT_EQ(fields[4], 1023);
}

TEST_F(ControllerRegisterTest, CalibrationSavesAndRestoresTheOutputChoices)
{
    m_videoOutput.setPrimaryOutputChannelResolution(kUserOutputStandard720p);
    m_videoOutput.setVideoOutputRouting(kVideoOutputRoutingMain, kVideoOutputRoutingMain,
                                        kVideoOutputRoutingSecondary);
    // Chooses an external reference first, so that the free-running genlock during calibration is
    // a visible change. The 720p resolution and the secondary HDMI routing set above serve the
    // same purpose.
    m_videoOutput.useExternalGenlock(true);
    m_videoOutput.setIsCalibrating(true);
    EXPECT_EQ(bits(r(138), 9, 1), 1u) << "HDMI shows the main picture";
    EXPECT_EQ(bits(r(54), 0, 3), 0u) << "free-running";
    // Mode 52 plays as 1080p 23.98 here, which the saved choice of 720p would not give.
    m_videoOutput.setBufferVideoMode(52);
    EXPECT_EQ(m_videoOutput.getMainVideoMode().standard, kVideoStandard1080p2398) << "automatic resolution";

    m_videoOutput.setIsCalibrating(false);
    EXPECT_EQ(bits(r(138), 9, 1), 0u);
    // Mode 58 tells the two states apart: with the automatic resolution it would have a main
    // picture, with 720p restored it has none.
    m_videoOutput.setBufferVideoMode(58);
    EXPECT_EQ(m_videoOutput.getMainVideoMode().standard, kVideoStandardNone) << "720p for 1080p 24: none";
    // A second round checks that leaving calibration restored the saved choices completely; a
    // leftover automatic setting would be saved now and come back on the way out. Mode 10, 1080i
    // 50, must still be turned into 720p 50.
    m_videoOutput.setIsCalibrating(true);
    m_videoOutput.setIsCalibrating(false);
    m_videoOutput.setBufferVideoMode(10);
    EXPECT_EQ(m_videoOutput.getMainVideoMode().standard, kVideoStandard720p50) << "automate stays off";
}

TEST_F(ControllerRegisterTest, PreviewShowsTheModeOnEveryConnectorAsMain)
{
    // Starts with every connector on the secondary picture, so that the main bits found below can
    // come from the preview alone.
    m_videoOutput.setVideoOutputRouting(kVideoOutputRoutingSecondary, kVideoOutputRoutingSecondary,
                                        kVideoOutputRoutingSecondary);
    EXPECT_TRUE(m_videoOutput.setPreviewVideoMode({kVideoStandard720p5994, kVideoFormatYUV10BitB}));
    // 0x233 covers the enable and main bits of analog (0 and 1) and of SDI (4 and 5), and the main
    // bit of HDMI (9).
    EXPECT_EQ(word(r(138)) & 0x233, 0x233u);
    // The result tells whether the mode changed: asking for the preview already shown gives false.
    EXPECT_FALSE(m_videoOutput.setPreviewVideoMode({kVideoStandard720p5994, kVideoFormatYUV10BitB}));
}

TEST_F(ControllerRegisterTest, OutputOptionsBeyondTheirEnumerationsAreRefused)
{
    // A valid value other than the refused one goes first, so that the check below can tell a kept
    // setting from one that was overwritten. The values 4, 3 and 2 that follow each lie outside
    // their enumeration.
    m_videoOutput.setStillMode(kVideoOutputStillModePlayOnce);
    m_videoOutput.setStillMode(VideoOutputStillModeEnum(4));
    m_videoOutput.setAspectRatio16_9to4_3Conversion(AspectRatioConversionMethodEnum(3));
    m_videoOutput.setPulldownSequence(PulldownSequenceEnum(2));
    const VideoOutputControllerInterface::VideoOutputInformation* info = m_videoOutput.getVideoOutputInfo();
    EXPECT_EQ(info->stillMode, kVideoOutputStillModePlayOnce);
    EXPECT_EQ(info->aspectRatioConversionMethod, kAspectRatioConversionNone);
    EXPECT_EQ(info->pulldownSequence, kPulldownSequence0);
    EXPECT_THAT(m_log.lines(), ElementsAre(HasSubstr("still mode 4 out of range"),
                                           HasSubstr("aspect ratio conversion 3 out of range"),
                                           HasSubstr("pulldown sequence 2 out of range")));
}

TEST_F(ControllerRegisterTest, StartOfVideoCallsTheLastRegisteredCallback)
{
    int calls[2] = {};
    auto count = [](void* context) { ++*static_cast<int*>(context); };
    // Before a registration there is no callback to run, and the call must simply return.
    m_videoOutput.startOfVideo();
    m_videoOutput.registerStartOfVideoCallBack(count, &calls[0]);
    // There is room for one callback: this registration replaces the first, together with its
    // context, so the first counter stays at 0.
    m_videoOutput.registerStartOfVideoCallBack(count, &calls[1]);
    m_videoOutput.startOfVideo();
    EXPECT_EQ(calls[0], 0);
    EXPECT_EQ(calls[1], 1);
}

// --- Video input controller -------------------------------------------------------------------------------------

TEST_F(ControllerRegisterTest, ModeIndexesOutOfRange)
{
    // The descriptor is filled beforehand to show that a failed lookup leaves the caller's mode
    // untouched. The lookup fails silently, whereas setting a bad mode also writes to the log.
    VideoMode mode = {kVideoStandard1080p30, kVideoFormatRGB};
    EXPECT_EQ(m_videoInput.getModeDescriptor(-1, &mode), kIOReturnError);
    EXPECT_EQ(mode.standard, kVideoStandard1080p30);
    EXPECT_THAT(m_log.lines(), IsEmpty());
    EXPECT_EQ(m_videoInput.setVideoMode(30), kIOReturnError);
    EXPECT_THAT(m_log.lines(), ElementsAre("VideoInputController::setVideoMode | The number of entries in the "
                                           "g_aoVideoMode array does not match the mode index 30"));
}

TEST_F(ControllerRegisterTest, InputStandardOfEachSourceScalingAndMode)
{
    struct Case {
        VideoInputSourceEnum source;
        UserInputStandardEnum scaling;
        int mode;
        VideoStandardEnum input;
        // Expected in bits 4 to 8 of register 169, the field that tells the write engine which
        // standard it receives.
        uint32_t writeEngineCode;
    };
    // The input standard need not be that of the mode. Mode 16 is 1080i 59.94, but from a
    // component source scaled from 720p the input is 720p 59.94, code 6; composite with mode 12
    // can carry nothing but standard definition and becomes NTSC, code 16.
    const Case cases[] = {
        {kVideoInputSourceSDI, kUserInputStandardNone, 8, kVideoStandard720p5994, 6},
        {kVideoInputSourceComposite, kUserInputStandardNone, 14, kVideoStandardPAL, 17},
        {kVideoInputSourceComponent, kUserInputStandard720p, 16, kVideoStandard720p5994, 6},
        {kVideoInputSourceHDMI, kUserInputStandardSD4x3, 20, kVideoStandard1080p2398, 0},
        // Composite with a mode of no scaled standard decides by the mode's own rate.
        {kVideoInputSourceYC, kUserInputStandardNone, 10, kVideoStandardPAL, 17},
        {kVideoInputSourceComposite, kUserInputStandardNone, 12, kVideoStandardNTSC, 16},
        {kVideoInputSourceSDI, kUserInputStandard1080, 18, kVideoStandard1080PsF2398, 1},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(::testing::Message() << "source " << row.source << ", mode " << row.mode);
        // Source and scaling are set before the mode, because setting the mode is the step that
        // works out the input standard from all three. The controller keeps its state from row to
        // row, so each row sets everything it depends on.
        m_videoInput.setVideoInputSource(row.source);
        m_videoInput.setVideoInputResolution(row.scaling);
        EXPECT_EQ(m_videoInput.setVideoMode(row.mode), kIOReturnSuccess);
        VideoStandardEnum input = kVideoStandardNone;
        m_videoInput.getVideoInputStandard(&input);
        EXPECT_EQ(input, row.input);
        EXPECT_EQ(bits(r(169), 4, 5), row.writeEngineCode);
        EXPECT_EQ(bits(r(169), 0, 1), 1u);
        EXPECT_NE(bits(r(54), 0, 3), 0u) << "the genlock follows the input";
    }
}

TEST_F(ControllerRegisterTest, SwitchingToAnAnalogSourceThatCannotCarryTheStandard)
{
    m_videoInput.setVideoInputSource(kVideoInputSourceSDI);
    m_videoInput.setVideoMode(16);  // 1080i 59.94
    EXPECT_EQ(bits(r(125), 0, 2), 1u);
    // Composite cannot carry 1080i, so this switch reprograms the write engine without waiting for
    // a mode; NTSC is the standard-definition choice for the 59.94 rate.
    m_videoInput.setVideoInputSource(kVideoInputSourceComposite);
    EXPECT_EQ(bits(r(169), 4, 5), 16u) << "NTSC at once";
    EXPECT_EQ(bits(r(125), 0, 2), 0u);
    EXPECT_EQ(bits(r(126), 16, 1), 0u);
    m_window.takeWrites();
    // SDI can carry the NTSC now in force, so the switch back leaves the write engine alone. The
    // earlier 1080i does not return by itself.
    m_videoInput.setVideoInputSource(kVideoInputSourceSDI);
    EXPECT_THAT(writesOf(169), IsEmpty()) << "nothing until the next mode";
    m_videoInput.setVideoInputSource(kVideoInputSourceComponent);
    EXPECT_EQ(bits(r(126), 16, 1), 1u);
    EXPECT_EQ(bits(r(125), 8, 4), 7u);

    m_videoInput.setVideoInputSource(VideoInputSourceEnum(5));
    EXPECT_THAT(m_log.lines(), ElementsAre(HasSubstr("video input source 5 out of range")));
}

// The serializer's rate mode (register 103: address << 16 | value) follows the input and output standards, each
// change ending with a reset pulse of the serializer: 0x00 bit 0 for an HD input, 0x06 bit 0 for an HD output.
TEST_F(ControllerRegisterTest, SdiSerializerFollowsInputAndOutputStandards)
{
    Cyv15g0104trb serializer;
    SDIVideoIO sdi;
    serializer.init(&m_dravo);
    sdi.init(&serializer);
    // The fixture brought both controllers up without an SDI part, so they are initialised again
    // with one, and the writes this causes are dropped below.
    m_videoInput.init(&m_dravo, nullptr, &sdi, nullptr, &m_genlock);
    m_videoOutput.init(&m_dravo, nullptr, &sdi, nullptr, &m_genlock, &m_audioOutput);
    // Both writes go to address 0x07 and differ in bit 3: 0x02 pulls it low and 0x0A raises it
    // again. They must come last, after the new rate mode is in place.
    auto resetPulseLast = [](const std::vector<uint32_t>& writes) {
        return writes.size() >= 2 && writes[writes.size() - 2] == 0x70002 && writes.back() == 0x7000A;
    };
    m_window.takeWrites();

    m_videoOutput.setBufferVideoMode(0);  // NTSC
    std::vector<uint32_t> writes = writesOf(103);
    // Other serializer writes may come in between, so just the presence of the two rate words is
    // asked for: address 0x00 with 0x40 and address 0x06 with 0x02, bit 0 clear in both for
    // standard definition.
    EXPECT_THAT(writes, ::testing::IsSupersetOf({0x00040u, 0x60002u}));
    EXPECT_TRUE(resetPulseLast(writes));

    m_videoInput.setVideoInputSource(kVideoInputSourceSDI);
    m_videoInput.setVideoMode(16);  // 1080i 59.94
    writes = writesOf(103);
    // The input alone has become HD, so bit 0 is set at address 0x00 while address 0x06 keeps the
    // value for the NTSC output.
    EXPECT_THAT(writes, ::testing::IsSupersetOf({0x00041u, 0x60002u}));
    EXPECT_TRUE(resetPulseLast(writes));

    m_videoOutput.setBufferVideoMode(10);  // 1080i 50
    writes = writesOf(103);
    EXPECT_THAT(writes, ::testing::IsSupersetOf({0x00041u, 0x60003u}));
    EXPECT_TRUE(resetPulseLast(writes));
}

TEST_F(ControllerRegisterTest, CaptionAndAfdExtractionOnlyFromSdi)
{
    m_videoInput.setEnableCaptioning(true);
    m_videoInput.setEnableAFD(true);
    // The switches are already on, but HDMI gives nothing to extract, so the caption word stays 0.
    // The choice is remembered and takes effect once SDI is the source and a mode is set.
    m_videoInput.setVideoInputSource(kVideoInputSourceHDMI);
    m_videoInput.setVideoMode(16);
    EXPECT_EQ(word(r(114)), 0u);
    m_videoInput.setVideoInputSource(kVideoInputSourceSDI);
    m_videoInput.setVideoMode(16);
    EXPECT_EQ(word(r(114)), 0x80070061u);
    EXPECT_EQ(word(r(115)), 0x81070041u);
}

TEST_F(ControllerRegisterTest, InputClippingIsWrittenOnlyWhenItChanges)
{
    m_videoInput.allowSuperWhite(false);
    EXPECT_EQ(bits(r(124), 0, 3), 2u);
    m_window.takeWrites();
    // The controller compares with its last setting, so the same choice again costs no register
    // write.
    m_videoInput.allowSuperWhite(false);
    EXPECT_THAT(writesOf(124), IsEmpty());
}

TEST_F(ControllerRegisterTest, InputOptionsBeyondTheirTablesAreRefused)
{
    // 9 is the last offset accepted and 10 the first refused; the getter must still give 9
    // afterwards.
    m_videoInput.setPulldownRemovalStartOffset(9);
    m_videoInput.setPulldownRemovalStartOffset(10);
    m_videoInput.setAspectRatioConversionMethod(kAspectRatioConversionCentreCut);
    m_videoInput.setAspectRatioConversionMethod(AspectRatioConversionMethodEnum(3));
    m_videoInput.setVideoInputResolution(UserInputStandardEnum(5));
    EXPECT_EQ(m_videoInput.getPulldownRemovalStartOffset(), 9);
    EXPECT_EQ(m_videoInput.getAspectRatioConversionMethod(), kAspectRatioConversionCentreCut);
    EXPECT_EQ(m_videoInput.setVideoMode(0), kIOReturnSuccess) << "the scaling stays as it was";
    // One line for each of the three refused values; the two accepted ones log nothing.
    EXPECT_EQ(m_log.lines().size(), 3u);
}

TEST_F(ControllerRegisterTest, VaricamDropsFramesOnlyWhenTheUserAsks)
{
    // Bit 31 alone marks a frame to drop; with bit 30 set as well, as in 0xC0000000 below, the
    // frame is kept. Neither counts until the user has enabled the option.
    m_window.setRegister(132, 0x80000000);
    EXPECT_FALSE(m_videoInput.dropThisFrame());
    m_videoInput.setEnableVaricam(true);
    EXPECT_TRUE(m_videoInput.dropThisFrame());
    m_window.setRegister(132, 0xC0000000);
    EXPECT_FALSE(m_videoInput.dropThisFrame());
}

// --- Audio controllers ------------------------------------------------------------------------------------------

TEST_F(ControllerRegisterTest, AudioOutputStartsWithItsRoutingAndChannelStatus)
{
    // The light edition comes up first on the shared window, and the full edition then writes the
    // same registers over it. Each routing check therefore has to follow directly after its own
    // init.
    AudioOutputController light;
    light.init(&m_dravo, nullptr, nullptr, nullptr, &m_memory, &m_scaler, true);
    EXPECT_EQ(word(r(15)), 0x03020000u) << "light edition: analog pairs 0, 0, 2, 3";
    m_audioOutput.init(&m_dravo, nullptr, nullptr, nullptr, &m_memory, &m_scaler, false);
    EXPECT_EQ(word(r(15)), 0x03020100u);
    // Built like the AES/EBU routing word, with one pair from bit 16 and one from bit 19: pairs 0
    // and 1 give 1 << 19.
    EXPECT_EQ(word(r(27)), 0x00080000u);
    EXPECT_EQ(word(r(30)), 0x76543210u);
    EXPECT_EQ(word(r(31)), 0x03020100u);
    EXPECT_EQ(word(r(28)), 0u);
    EXPECT_EQ(word(r(34)), 0x40000001u);
    EXPECT_EQ(word(r(25)), 0x422C0885u);
    EXPECT_EQ(word(r(29)), 0x422C0885u);
    EXPECT_EQ(word(r(35)), 2u);
    EXPECT_FALSE(m_audioOutput.setDigitalChannelStatus(2, 1));
}

TEST_F(ControllerRegisterTest, MuteKeepsTheFirstSavedWordAndCaptionChangesWaitForUnmute)
{
    m_audioOutput.muteAllChannels();
    // A second mute must not save the word again: it would store the muted 0x0080FFFF, and
    // unmuting could no longer bring the sound back.
    m_audioOutput.muteAllChannels();
    EXPECT_EQ(word(r(8)), 0x0080FFFFu);
    m_audioOutput.updateClosedCaptioning(true, false);
    EXPECT_EQ(word(r(8)), 0x0080FFFFu);
    // The caption bit went into the saved word while muted, so unmuting clears the sixteen mute
    // bits and brings bit 15 with it: 0x00808000.
    m_audioOutput.unMuteAllChannels();
    EXPECT_EQ(word(r(8)), 0x00808000u);
}

TEST_F(ControllerRegisterTest, RoutingWordsCutEachPairToThreeBits)
{
    // Each pair takes four bits, the first argument lowest, but keeps just its low three: 8
    // becomes 0 in the top digit. In the same way the 9 of the AES/EBU routing becomes 1.
    m_audioOutput.setAudioOutputSDIRouting(7, 6, 5, 4, 3, 2, 1, 8);
    EXPECT_EQ(word(r(30)), 0x01234567u);
    m_audioOutput.setAudioOutputAesEbuRouting(3, 9);
    EXPECT_EQ(word(r(27)), (3u << 16) | (1u << 19));
    m_audioOutput.setAudioOutputHDMIRouting(1, 2, 3, 4);
    EXPECT_EQ(word(r(31)), 0x04030201u);
}

TEST_F(ControllerRegisterTest, SamplingRatesOtherThan48kHzAreRefused)
{
    // This controller is not initialised, so the refusal has to come before it reaches for a
    // register.
    AudioInputController input;
    for (uint32_t rate : {1u, 3u, 16u, 0xFFFFFFFFu}) {
        m_window.takeWrites();
        EXPECT_FALSE(m_audioOutput.setAudioSamplingRate(AudioSamplingRateEnum(rate)));
        EXPECT_FALSE(input.setAudioSamplingRate(AudioSamplingRateEnum(rate)));
        EXPECT_THAT(writesOf(35), IsEmpty());
    }
}

TEST_F(ControllerRegisterTest, ClearLocalBuffersCoversThePlaybackAreaWithTwoOverlappingRequests)
{
    m_audioOutput.clearLocalBuffers();
    const uint32_t base = m_memory.getAudioPlaybackBuffer(0);
    const uint32_t total = m_memory.getAudioPlaybackBufferCount() * m_memory.getAudioPlaybackBufferSize();
    ASSERT_EQ(total, 22u * 32768u);
    // At four bytes a pixel one clear covers 960 * 94 * 4 = 360960 bytes, and the area has 22 *
    // 32768 = 720896. The second starts at 720896 - 360960 = 359936, so it ends exactly with the
    // area and overlaps the first by 1024 bytes.
    EXPECT_THAT(m_scaler.clears, ElementsAre(RecordingScaler::Clear{960, 94, base},
                                             RecordingScaler::Clear{960, 94, base + 359936}));
    m_scaler.refuse = true;
    m_audioOutput.clearLocalBuffers();
    // Two lines, because the second request is still tried after the first has been refused.
    EXPECT_THAT(m_log.lines(), ElementsAre("AudioOutputController::clearLocalBuffers - unable to clear local buffers",
                                           "AudioOutputController::clearLocalBuffers - unable to clear local buffers"));
}

// An audio input controller on a box of the given edition, with input calibration bytes 196-199.
class AudioInputTest : public ControllerRegisterTest {
protected:
    void initInput(bool rackUnit, bool light, std::array<int8_t, 4> calibration = {})
    {
        std::vector<uint8_t> image(gk_defaultTable, gk_defaultTable + 256);
        memcpy(&image[196], calibration.data(), 4);
        // The checksum is worked out after the calibration bytes are patched in and stored low
        // byte first, so that it matches the changed image. The image must be complete on the bus
        // before the EEPROM object is brought up, and that before the input controller takes its
        // gains.
        const uint16_t crc = OnBoardEepromClass::computeCrc(image.data());
        image[254] = uint8_t(crc);
        image[255] = uint8_t(crc >> 8);
        m_bus.bytes = image;
        m_eeprom.init(&m_bus, 0xA2);
        m_input.init(&m_dravo, &m_eeprom, &m_genlock, &m_videoInput, rackUnit, light);
    }
    uint32_t sourceCode() { return bits(r(33), 16, 4); }

    ImageI2c m_bus;
    OnBoardEepromClass m_eeprom;
    AudioInputController m_input;
};

TEST_F(AudioInputTest, InitTakesGainsFromCalibrationAndSetsTheClockSource)
{
    initInput(false, false, {-3, 0, 127, 127});
    // Two calibration bytes are averaged for each register: (-3 + 0) / 2 drops its half and gives
    // -1, which as a byte is index 255. Both halves of the word get the same gain.
    EXPECT_EQ(word(r(11)), (1020u << 16) | 1020u) << "average -1: index 255";
    // The second pair averages to 127, the largest calibration value, and has its own register.
    EXPECT_EQ(word(r(12)), (1617u << 16) | 1617u);
    EXPECT_EQ(bits(r(33), 4, 2), 1u);
    EXPECT_EQ(word(r(24)), 0x73625140u & 0x77777777u);
    EXPECT_EQ(sourceCode(), 4u) << "source 1";

    EXPECT_FALSE(m_input.setClockSource(kAudioClockSource1));
    EXPECT_THAT(m_log.lines(), ElementsAre("setClockSource: Not supported type"));
    EXPECT_TRUE(m_input.setClockSource(kAudioClockSource3));
    EXPECT_EQ(bits(r(33), 4, 2), 2u);
}

TEST_F(AudioInputTest, SourceCodesByEdition)
{
    struct Case {
        bool rackUnit;
        bool light;
        AudioSourceEnum source;
        uint32_t code;
        int bit15;  // -1: left as it was
        uint32_t bit12;
    };
    const Case cases[] = {
        {false, false, kAudioSource0, 5, -1, 1},
        {true, false, kAudioSource0, 1, -1, 1},
        {false, true, kAudioSource0, 4, -1, 1},  // the light edition keeps the code (4 from init's source 1)
        {false, false, kAudioSource1, 4, 1, 1},
        {true, false, kAudioSource1, 2, 0, 1},
        {false, true, kAudioSourceAnalogBalanced, 4, 0, 1},
        {true, false, kAudioSourceAnalogBalanced, 2, 0, 1},
        {false, false, kAudioSourceSDIEmbedded, 0, -1, 0},
        {false, false, kAudioSource4, 3, -1, 1},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(::testing::Message() << "source " << row.source << " rack " << row.rackUnit);
        // A fresh init for each row puts the source back to source 1. Without it the light
        // edition's first row, which keeps the code it finds, would depend on the row before.
        initInput(row.rackUnit, row.light);
        m_input.setAudioSource(row.source);
        EXPECT_EQ(sourceCode(), row.code);
        if (row.bit15 >= 0) {
            EXPECT_EQ(int(bits(r(33), 15, 1)), row.bit15);
        }
        EXPECT_EQ(bits(r(33), 12, 1), row.bit12);
    }
    m_window.takeWrites();
    m_input.setAudioSource(AudioSourceEnum(5));
    EXPECT_THAT(writesOf(33), IsEmpty());
    EXPECT_THAT(m_log.lines(), ElementsAre("AudioInputController::setAudioSource: Not supported source: 5"));
}

TEST_F(AudioInputTest, UnmuteKeepsTheSourceMuteExceptForSdiAudio)
{
    initInput(false, false);
    m_input.setAudioSource(kAudioSourceAnalogBalanced);
    m_input.muteAllChannels();
    EXPECT_EQ(bits(r(33), 8, 6), 0x3Fu);
    m_input.unMuteAllChannels();
    // 0x10 in this six-bit field is bit 12 of the register, the bit which the table above expects
    // for every source but embedded SDI audio. Unmuting has to leave it as the source set it.
    EXPECT_EQ(bits(r(33), 8, 6), 0x10u);
    m_input.setAudioSource(kAudioSourceSDIEmbedded);
    m_input.muteAllChannels();
    m_input.unMuteAllChannels();
    EXPECT_EQ(bits(r(33), 8, 6), 0u);
}

TEST_F(AudioInputTest, SynchronousStartNeedsLockMatchingRateAndEmbeddedAudio)
{
    initInput(false, false);
    m_genlock.setGenlockVideoStandard(kVideoStandardNTSC);
    // Plays the part of the hardware: the genlock reads its status here, and 1 means locked.
    m_window.setRegister(55, 1);  // locked
    EXPECT_TRUE(m_input.startAudioSynchronously()) << "NTSC input, NTSC reference";
    m_genlock.setGenlockVideoStandard(kVideoStandardPAL);
    EXPECT_FALSE(m_input.startAudioSynchronously());
    m_genlock.setGenlockVideoStandard(kVideoStandard1080i5994);
    // The standards differ, but NTSC and 1080i 59.94 share a frame rate, and that is what counts.
    EXPECT_TRUE(m_input.startAudioSynchronously()) << "same rate";
    m_input.setAudioSource(kAudioSourceSDIEmbedded);
    EXPECT_FALSE(m_input.startAudioSynchronously()) << "no embedded audio";
    // Bit 28 reports embedded audio on the SDI input. It is asked for with the SDI source alone;
    // the analog source above started without it.
    m_window.setRegister(129, 1u << 28);
    EXPECT_TRUE(m_input.startAudioSynchronously());
    // The lock is taken away last, while rate and embedded audio are both right, so the refusal
    // can come from nothing else.
    m_window.setRegister(55, 2);
    EXPECT_FALSE(m_input.startAudioSynchronously());
}

}  // namespace
}  // namespace QuarnheimTest
