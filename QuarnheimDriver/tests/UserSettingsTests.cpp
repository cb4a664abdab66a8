// The user-settings service as the preference pane and the settings agent reach it: each selector's effect on the
// emulated box or on the controller it feeds, the values it refuses, the genlock sequence of selector 0 and the
// WYSIWYG record read back through its own service.
#include <gmock/gmock.h>

#include <string.h>

#include <array>
#include <functional>
#include <ostream>
#include <vector>

#include <DriverHelpers/AvcCodecDevice.h>
#include <DriverHelpers/RGBLookupTypes.h>
#include <DriverHelpers/WYSIWYGInfo.h>

#include "BoardServicesFixture.h"
#include "UserSettingsUserClient.h"

using namespace com_velnor_kdt_DriverHelpers;
using namespace com_velnor_kdt_HL40UserSettings;
using com_velnor_kdt_Quarnheim::VideoOutputController;

namespace QuarnheimTest {
namespace {

constexpr uint32_t kSettingsSelectorCount = com_velnor_kdt_UserSettingsUserClient::kSelectorCount;
constexpr int kBufferMode1080i5994 = 12;  // NTSC on the secondary output
constexpr uint64_t kMinusOne = ~0ull;

// One selector call as the pane makes it.
struct Call {
    uint32_t selector;
    std::vector<uint64_t> inputs;
};

class UserSettingsTest : public BoardServicesTest {
public:
    using BoardServicesTest::box;
    using BoardServicesTest::genlock;
    using BoardServicesTest::sleepMS;

    void SetUp() override
    {
        BoardServicesTest::SetUp();
        m_settings = open(findService("com_velnor_kdt_HL40UserSettingsDevice"));
        ASSERT_NE(m_settings, nullptr);
    }

    IOReturn send(const Call& call) { return send(call.selector, call.inputs); }
    IOReturn send(uint32_t selector, const std::vector<uint64_t>& inputs)
    {
        return call(m_settings, selector, inputs).result;
    }

    // A value read on the board's work loop, where the controllers live.
    uint64_t onLoop(const std::function<uint64_t()>& read)
    {
        uint64_t value = 0;
        onWorkLoop([&] { value = read(); });
        return value;
    }

    VideoOutputController& output() { return *fullDriver()->getVideoOutputController(); }
    com_velnor_kdt_Quarnheim::VideoInputController& input() { return *fullDriver()->getVideoInputController(); }
    uint32_t reg(int number) { return box().peekRegister(number); }

    // The main output's standard once the host plays 1080i 59.94 material.
    uint64_t mainStandardFor1080i5994()
    {
        return onLoop([&] {
            output().setBufferVideoMode(kBufferMode1080i5994);
            return uint64_t(output().getMainVideoMode().standard);
        });
    }
    // The standard the input is programmed for once a 1080i 59.94 capture mode is chosen.
    uint64_t captureStandardFor1080i5994()
    {
        return onLoop([&] {
            input().setVideoMode(16);
            VideoStandardEnum standard = kVideoStandardNone;
            input().getVideoInputStandard(&standard);
            return uint64_t(standard);
        });
    }
    uint64_t captureRegisterAfterModeChange(int number)
    {
        captureStandardFor1080i5994();
        return reg(number);
    }
    // The codec's view of the output: with the outputs taken over, only the user's choice decides.
    uint64_t sdProgressiveWhileOverridden()
    {
        return onLoop([&] {
            output().overridePath();
            const bool progressive = output().isSdProgressive();
            output().resumePath();
            return uint64_t(progressive);
        });
    }

protected:
    IOUserClient* m_settings = nullptr;
};

// One row: what is set up first, the call, the code it returns and what shows whether it was applied (an
// accepted call that has nothing to apply to leaves it as it was).
struct SelectorCase {
    const char* name;
    std::vector<Call> setUp;
    Call call;
    IOReturn expected;
    std::function<uint64_t(UserSettingsTest&)> observe;
    bool applies = true;
};

void PrintTo(const SelectorCase& c, std::ostream* out)
{
    *out << c.name;
}

using Info = VideoOutputControllerInterface::VideoOutputInformation;

std::function<uint64_t(UserSettingsTest&)> registerField(int number, uint32_t mask = ~0u, int shift = 0)
{
    return [=](UserSettingsTest& t) { return uint64_t((t.reg(number) & mask) >> shift); };
}

// What a controller holds, read on the work loop.
template <class Read>
std::function<uint64_t(UserSettingsTest&)> outputState(Read read)
{
    return [=](UserSettingsTest& t) { return t.onLoop([&] { return uint64_t(read(t.output())); }); };
}

template <class Read>
std::function<uint64_t(UserSettingsTest&)> inputState(Read read)
{
    return [=](UserSettingsTest& t) { return t.onLoop([&] { return uint64_t(read(t.input())); }); };
}

std::function<uint64_t(UserSettingsTest&)> outputInfo(uint32_t Info::*field)
{
    return outputState([=](VideoOutputController& output) { return output.getVideoOutputInfo()->*field; });
}

template <class Read>
std::function<uint64_t(UserSettingsTest&)> connectors(Read read)
{
    return [=](UserSettingsTest& t) { return uint64_t(read(t.box().outputConnectors())); };
}

template <size_t N>
std::function<uint64_t(UserSettingsTest&)> audioPairs(std::array<int, N> Emulator::AudioState::*field)
{
    return [=](UserSettingsTest& t) {
        const Emulator::AudioState state = t.box().audioState();
        uint64_t packed = 0;
        for (int pair : state.*field) {
            packed = packed << 4 | uint64_t(pair);
        }
        return packed;
    };
}

// The registers of a chip once its path's thread has applied what it was handed.
std::function<uint64_t(UserSettingsTest&)> chipRegisters(uint8_t address)
{
    return [=](UserSettingsTest& t) {
        t.sleepMS(200);
        uint64_t hash = 1469598103934665603ull;
        for (uint8_t value : t.box().i2cChipRegisters(address)) {
            hash = (hash ^ value) * 1099511628211ull;
        }
        return hash;
    };
}

// The registers of an SPI chip as its writes left them (the converters cannot all be read back).
std::function<uint64_t(UserSettingsTest&)> spiChipRegisters(uint8_t chipSelect)
{
    return [=](UserSettingsTest& t) {
        t.sleepMS(200);
        std::array<int, 256> registers;
        registers.fill(-1);
        for (const Emulator::RegisterWrite& write : t.box().spiChipWrites(chipSelect)) {
            registers[write.reg] = write.value;
        }
        uint64_t hash = 1469598103934665603ull;
        for (int value : registers) {
            hash = (hash ^ uint64_t(value)) * 1099511628211ull;
        }
        return hash;
    };
}

// Every chip on the serial buses: the I2C chips' registers and the SPI chips' writes.
uint64_t serialChips(UserSettingsTest& t)
{
    uint64_t hash = 1469598103934665603ull;
    for (uint8_t address : {0x42, 0x54, 0x58, 0x5A, 0x5C, 0x70, 0x72, 0x90, 0x98}) {
        hash = (hash ^ chipRegisters(address)(t)) * 1099511628211ull;
    }
    for (uint8_t chipSelect : {2, 4, 8}) {
        hash = (hash ^ spiChipRegisters(chipSelect)(t)) * 1099511628211ull;
    }
    return hash;
}

uint64_t genlockStandard(UserSettingsTest& t)
{
    return t.onLoop([&] { return uint64_t(t.genlock().getGenlockVideoStandard()); });
}

const IOReturn ok = kIOReturnSuccess;
const IOReturn bad = kIOReturnBadArgument;
const Call external{1, {1}};
const Call captions{37, {1}};
const Call sdiSource{19, {kVideoInputSourceSDI}};

const SelectorCase kSelectorCases[] = {
    {"genlock standard", {}, {0, {kVideoStandard1080i50}}, ok, genlockStandard},
    {"genlock standard 486p 23.98", {}, {0, {10}}, bad, genlockStandard},
    {"genlock standard 486p 23.98 16:9", {}, {0, {16}}, bad, genlockStandard},
    {"genlock standard 720p 25", {}, {0, {20}}, bad, genlockStandard},
    {"genlock standard past the table", {}, {0, {39}}, bad, genlockStandard},
    {"external genlock", {}, external, ok, registerField(54)},
    {"horizontal delay", {external}, {2, {kVideoStandard1080i5994, 12}}, ok, registerField(53, 0xFFFF)},
    {"horizontal delay past the table", {external}, {2, {39, 12}}, bad, registerField(53)},
    {"vertical delay", {external}, {3, {kVideoStandard1080i5994, 3}}, ok, registerField(53, ~0u, 16)},
    {"flywheel", {}, {4, {0}}, ok, registerField(52, 0x8000)},
    {"recovery time", {}, {5, {1}}, ok, registerField(52, ~0u, 16)},
    {"recovery time 0x8000", {}, {5, {0x8000}}, bad, registerField(52)},
    {"recovery time 0x18000", {}, {5, {0x18000}}, bad, registerField(52)},
    {"unlocked time", {}, {6, {1}}, ok, registerField(52, 0x7FFF)},
    {"unlocked time -1", {}, {6, {kMinusOne}}, bad, registerField(52)},
    {"output routing", {}, {7, {0, 1, 0}}, ok, connectors([](auto c) { return c.sdi.picture; })},
    {"output routing with one bad value", {}, {7, {1, 1, 2}}, bad, connectors([](auto c) { return c.sdi.picture; })},
    {"still mode", {}, {8, {kVideoOutputStillModePlayOnce}}, ok, outputInfo(&Info::stillMode)},
    {"still mode 4", {}, {8, {4}}, bad, outputInfo(&Info::stillMode)},
    {"fixed output resolution", {}, {11, {kUserOutputStandard720p}}, ok,
     [](UserSettingsTest& t) { return t.mainStandardFor1080i5994(); }},
    {"fixed output resolution 4", {}, {11, {4}}, bad, [](UserSettingsTest& t) { return t.mainStandardFor1080i5994(); }},
    {"automatic output resolution", {{11, {kUserOutputStandard720p}}}, {10, {}}, ok,
     [](UserSettingsTest& t) { return t.mainStandardFor1080i5994(); }},
    {"output aspect ratio", {}, {12, {kAspectRatioConversionLetterbox}}, ok,
     outputInfo(&Info::aspectRatioConversionMethod)},
    {"output aspect ratio 3", {}, {12, {3}}, bad, outputInfo(&Info::aspectRatioConversionMethod)},
    {"pulldown sequence", {}, {13, {1}}, ok, outputInfo(&Info::pulldownSequence)},
    {"pulldown sequence 2", {}, {13, {2}}, bad, outputInfo(&Info::pulldownSequence)},
    {"super white on output", {}, {14, {0}}, ok, connectors([](auto c) { return c.clip1.superWhiteClipped; })},
    {"super black on output", {}, {15, {0}}, ok, connectors([](auto c) { return c.clip2.superBlackClipped; })},
    {"HDMI output RGB", {}, {16, {1}}, ok,
     outputState([](VideoOutputController& output) { return output.getForceHdmiOutputRgb(); })},
    {"component output RGB", {}, {17, {1}}, ok, chipRegisters(0x54)},
    {"3D monitoring method", {}, {18, {kVideoOutput3DMonitoringTopAndBottom}}, ok, chipRegisters(0x72)},
    {"3D monitoring method 3", {}, {18, {3}}, bad, chipRegisters(0x72)},
    {"input source", {}, sdiSource, ok, registerField(125)},
    {"input source 5", {}, {19, {5}}, bad, registerField(125)},
    {"input black level", {}, {20, {kVideoAnalogBlackLevelNoSetup}}, ok, chipRegisters(0x42)},
    {"super white on input", {}, {21, {0}}, ok, registerField(124, 2)},
    {"super black on input", {}, {22, {0}}, ok, registerField(124, 1)},
    {"input resolution", {sdiSource}, {23, {kUserInputStandardSD4x3}}, ok,
     [](UserSettingsTest& t) { return t.captureStandardFor1080i5994(); }},
    {"input resolution 5", {sdiSource}, {23, {5}}, bad,
     [](UserSettingsTest& t) { return t.captureStandardFor1080i5994(); }},
    {"pulldown offset, low 8 bits only", {}, {24, {0x105}}, ok,
     inputState([](auto& input) { return input.getPulldownRemovalStartOffset(); })},
    {"pulldown offset 10", {}, {24, {10}}, bad,
     inputState([](auto& input) { return input.getPulldownRemovalStartOffset(); })},
    {"input aspect ratio", {}, {25, {kAspectRatioConversionCentreCut}}, ok,
     inputState([](auto& input) { return input.getAspectRatioConversionMethod(); })},
    {"varicam", {}, {26, {1}}, ok,
     inputState([](auto& input) { return input.isVaricamFlagValid(); })},
    {"AES/EBU routing", {}, {27, {5, 6}}, ok, audioPairs(&Emulator::AudioState::aesEbuPairs)},
    {"AES/EBU routing with one bad pair", {}, {27, {5, 8}}, bad, audioPairs(&Emulator::AudioState::aesEbuPairs)},
    {"analog audio routing", {}, {28, {7, 6, 5, 4}}, ok, audioPairs(&Emulator::AudioState::analogPairs)},
    {"analog audio routing -1", {}, {28, {7, 6, 5, kMinusOne}}, bad, audioPairs(&Emulator::AudioState::analogPairs)},
    {"SDI audio routing", {}, {29, {7, 6, 5, 4, 3, 2, 1, 0}}, ok, audioPairs(&Emulator::AudioState::sdiPairs)},
    {"HDMI audio routing", {}, {30, {3, 2, 1, 0}}, ok, audioPairs(&Emulator::AudioState::hdmiPairs)},
    {"XLR level", {}, {32, {1}}, ok, spiChipRegisters(8)},
    {"audio source", {}, {33, {kAudioSourceSDIEmbedded}}, ok,
     [](UserSettingsTest& t) { return uint64_t(t.box().audioState().inputSourceCode); }},
    {"audio source -1", {}, {33, {kMinusOne}}, bad,
     [](UserSettingsTest& t) { return uint64_t(t.box().audioState().inputSourceCode); }},
    {"encoding priority without the codec", {}, {34, {1}}, ok, serialChips, false},
    {"SD progressive", {}, {35, {0}}, ok, [](UserSettingsTest& t) { return t.sdProgressiveWhileOverridden(); }},
    {"captions at capture", {sdiSource}, {36, {1}}, ok,
     [](UserSettingsTest& t) { return t.captureRegisterAfterModeChange(114); }},
    {"captions at playback", {}, captions, ok, connectors([](auto c) { return c.captionWord; })},
    {"SDI VANC", {captions}, {38, {1}}, ok, connectors([](auto c) { return c.vanc; })},
    {"SD SDI line 21", {captions, {7, {0, 1, 0}}}, {39, {1}}, ok, connectors([](auto c) { return c.captionWord; })},
    {"SD analog line 21", {captions, {7, {1, 0, 0}}}, {40, {1}}, ok, connectors([](auto c) { return c.analogLine21; })},
    {"AFD at capture", {sdiSource}, {41, {1}}, ok,
     [](UserSettingsTest& t) { return t.captureRegisterAfterModeChange(115); }},
    {"AFD at playback", {}, {42, {1}}, ok, connectors([](auto c) { return c.afdWord; })},
    {"HDMI calibration lookup", {}, {46, {0}}, ok,
     [](UserSettingsTest& t) { return uint64_t(t.box().rgbLookupBypassed()); }},
};

class SelectorEffectTest : public UserSettingsTest, public ::testing::WithParamInterface<SelectorCase> {};

// Every accepted call changes what it feeds; every refused one returns kIOReturnBadArgument and changes nothing.
TEST_P(SelectorEffectTest, AcceptedValuesReachTheBoxAndRefusedOnesChangeNothing)
{
    const SelectorCase& c = GetParam();
    for (const Call& step : c.setUp) {
        ASSERT_EQ(send(step), kIOReturnSuccess);
    }
    const uint64_t before = c.observe(*this);
    EXPECT_EQ(send(c.call), c.expected);
    if (c.expected == kIOReturnSuccess && c.applies) {
        EXPECT_NE(c.observe(*this), before) << "selector " << c.call.selector << " changed nothing";
    } else {
        EXPECT_EQ(c.observe(*this), before) << "refused selector " << c.call.selector << " changed something";
    }
}

INSTANTIATE_TEST_SUITE_P(Selectors, SelectorEffectTest, ::testing::ValuesIn(kSelectorCases));

// Selector 0 changes the reference standard with the genlock switched to internal timing, then gives back the
// source it had: the external reference, the video input (which the output controller's own genlock step cannot
// select) or internal timing.
TEST_F(UserSettingsTest, GenlockStandardChangeKeepsEachSourceInForce)
{
    struct SourceCase {
        GenlockSourceEnum source;
        uint32_t reference;  // register 54
    };
    const SourceCase sources[] = {
        {kGenlockSourceInternal, 0}, {kGenlockSourceVideoInput, 2}, {kGenlockSourceExternal, 1}};
    for (const SourceCase& c : sources) {
        SCOPED_TRACE(c.source);
        ASSERT_EQ(send(19, {kVideoInputSourceSDI}), kIOReturnSuccess);
        ASSERT_EQ(send(1, {c.source == kGenlockSourceExternal}), kIOReturnSuccess);
        onWorkLoop([&] { genlock().setGenlockSource(c.source); });
        ASSERT_EQ(reg(54), c.reference);

        EXPECT_EQ(send(0, {kVideoStandard1080i50}), kIOReturnSuccess);
        EXPECT_EQ(reg(54), c.reference);
        EXPECT_EQ(onLoop([&] { return uint64_t(genlock().getGenlockSource()); }), c.source);
        EXPECT_EQ(genlockStandard(*this), kVideoStandard1080i50);
        ASSERT_EQ(send(0, {kVideoStandard1080i5994}), kIOReturnSuccess);
    }
}

// Only the low bits named for a selector count; the rest of the 64-bit value is ignored.
TEST_F(UserSettingsTest, SelectorsReadOnlyTheirLowBits)
{
    ASSERT_EQ(send(5, {5}), kIOReturnSuccess);
    const uint32_t fiveSeconds = reg(52);
    ASSERT_EQ(send(5, {1}), kIOReturnSuccess);
    ASSERT_EQ(send(5, {0x10005}), kIOReturnSuccess);
    EXPECT_EQ(reg(52), fiveSeconds);

    ASSERT_EQ(send(24, {0x105}), kIOReturnSuccess);
    EXPECT_EQ(onLoop([&] { return uint64_t(input().getPulldownRemovalStartOffset()); }), 5u);
}

// The pane stores what it sent only when the call returned 0; the WYSIWYG service reads the record back.
TEST_F(UserSettingsTest, WysiwygSettingsComeBackThroughTheWysiwygService)
{
    EXPECT_EQ(send(43, {0xABCD0005}), kIOReturnSuccess);
    EXPECT_EQ(send(44, {1ull << 40}), kIOReturnSuccess);
    EXPECT_EQ(send(45, {0}), kIOReturnSuccess);
    IOUserClient* wysiwyg = open(findService("com_velnor_kdt_HL40WYSIWYGDevice"));
    ASSERT_NE(wysiwyg, nullptr);
    Hl40Testing::CallResult record = call(wysiwyg, 0, {}, nullptr, 0, 0, sizeof(WYSIWYGInfo));
    ASSERT_EQ(record.result, kIOReturnSuccess);
    EXPECT_THAT(record.structure, ::testing::ElementsAre(0x05, 0x00, 0x01, 0x00));

    EXPECT_EQ(send(45, {7}), kIOReturnSuccess);
    record = call(wysiwyg, 0, {}, nullptr, 0, 0, sizeof(WYSIWYGInfo));
    EXPECT_THAT(record.structure, ::testing::ElementsAre(0x05, 0x00, 0x01, 0x01));
}

// The pane polls selector 47 while the calibration utility runs a calibration through the RGB lookup service.
TEST_F(UserSettingsTest, CalibratingFlagFollowsTheLookupService)
{
    auto calibrating = [&] {
        Hl40Testing::CallResult result = call(m_settings, 47, {}, nullptr, 0, 1);
        EXPECT_EQ(result.result, kIOReturnSuccess);
        return result.scalars.empty() ? ~0ull : result.scalars[0];
    };
    EXPECT_EQ(calibrating(), 0u);
    IOUserClient* lookup = open(findService("com_velnor_kdt_RGBLookupDevice"));
    ASSERT_NE(lookup, nullptr);
    ASSERT_EQ(call(lookup, kRGBLookupSetIsCalibrating, {1}).result, kIOReturnSuccess);
    EXPECT_EQ(calibrating(), 1u);
    ASSERT_EQ(call(lookup, kRGBLookupSetIsCalibrating, {0}).result, kIOReturnSuccess);
    EXPECT_EQ(calibrating(), 0u);
}

// The platform checks the counts of the table before any handler runs; selectors past the table have no entry.
TEST_F(UserSettingsTest, WrongCountsAndSelectorsPastTheTableAreRefused)
{
    struct CountCase {
        uint32_t selector;
        std::vector<uint64_t> inputs;
        uint32_t outputs;
    };
    const CountCase cases[] = {
        {47, {1}, 1}, {47, {}, 0}, {10, {1}, 0}, {7, {0, 1}, 0}, {29, {0, 0, 0, 0, 0, 0, 0}, 0}, {0, {}, 0},
        {14, {1}, 1},
    };
    for (const CountCase& c : cases) {
        SCOPED_TRACE(c.selector);
        EXPECT_EQ(call(m_settings, c.selector, c.inputs, nullptr, 0, c.outputs).result, kIOReturnBadArgument);
    }
    EXPECT_EQ(onLoop([&] { return uint64_t(box().outputConnectors().clip1.superWhiteClipped); }), 0u);
    for (uint32_t selector : {kSettingsSelectorCount, kSettingsSelectorCount + 1, 0xFFFFFFFFu}) {
        EXPECT_NE(send(selector, {}), kIOReturnSuccess);
    }
}

// The encoding priority belongs to the codec: without it the call succeeds. The standard box has the analog
// paths and the output converters, so the settings only they apply are taken.
TEST_F(UserSettingsTest, CodecPriorityWithoutCodecAndSettingsOfTheAnalogPaths)
{
    EXPECT_EQ(send(34, {1}), kIOReturnSuccess);
    EXPECT_EQ(send(31, {3}), kIOReturnSuccess);
    for (const Call& c : {Call{9, {1}}, Call{17, {1}}, Call{20, {1}}, Call{32, {1}}}) {
        SCOPED_TRACE(c.selector);
        EXPECT_EQ(send(c), kIOReturnSuccess);
    }
    // A bad black level is refused before readiness is asked.
    EXPECT_EQ(send(9, {2}), kIOReturnBadArgument);
    EXPECT_EQ(send(20, {2}), kIOReturnBadArgument);
}

}  // namespace
}  // namespace QuarnheimTest
