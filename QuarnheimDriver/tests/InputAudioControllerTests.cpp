// The video input and audio controllers on the emulated box, as the nubs hand them out: each input source captured
// in the requested mode, input lock and VariCam seen from the input, audio routed, muted and synchronous starts.
#include <algorithm>
#include <functional>

#include <gmock/gmock.h>

#include <DriverHelpers/AudioNub.h>
#include <DriverHelpers/VideoInputDevice.h>

#include "AudioInputController.h"
#include "BoardServicesFixture.h"

using namespace com_velnor_kdt_DriverHelpers;
using namespace com_velnor_kdt_HL40UserSettings;
using com_velnor_kdt_Quarnheim::AudioOutputController;
using com_velnor_kdt_Quarnheim::VideoInputController;

namespace QuarnheimTest {
namespace {

class InputAudioControllerTest : public BoardServicesTest {
protected:
    VideoInputControllerInterface* videoInput()
    {
        auto* device = OSDynamicCast(com_velnor_kdt_VideoInputDevice, nub("com_velnor_kdt_HL40VideoInputDevice"));
        return device ? device->getVideoInputControllerInterface() : nullptr;
    }
    VideoInputController& inputController() { return *fullDriver()->getVideoInputController(); }
    com_velnor_kdt_AudioNub* audio()
    {
        return OSDynamicCast(com_velnor_kdt_AudioNub, nub("com_velnor_kdt_HL40AudioNub"));
    }
    // Selects the source on the genlock and the controller (as the settings service does) and the mode.
    void capture(VideoInputSourceEnum source, int mode)
    {
        onWorkLoop([&] {
            genlock().setVideoInputSource(source);
            inputController().setVideoInputSource(source);
            ASSERT_EQ(videoInput()->setVideoMode(mode), kIOReturnSuccess);
        });
    }
    // The path threads program the chips after the call: waits (a bounded time) until `done` holds.
    bool waitForChips(const std::function<bool()>& done)
    {
        for (int waited = 0; waited < 200 && !done(); ++waited) {
            sleepMS(10);
        }
        return done();
    }
    // Whether the write engine saw input vertical syncs over the last 100 ms: it stamps each one.
    bool inputArrives()
    {
        const uint32_t before = box().peekRegister(165);
        sleepMS(100);
        return box().peekRegister(165) != before;
    }
};

TEST_F(InputAudioControllerTest, EachSourceIsCapturedInTheRequestedMode)
{
    ASSERT_NE(videoInput(), nullptr);
    EXPECT_EQ(audio()->getVideoInputControllerInterface(), videoInput());
    box().connectInput(Emulator::VideoInput::Sdi, kVideoStandard1080i5994);
    box().connectInput(Emulator::VideoInput::Hdmi, kVideoStandard1080p2398);
    box().connectAnalogInput(Emulator::AnalogConnector::Composite, kVideoStandardPAL);
    box().connectAnalogInput(Emulator::AnalogConnector::Component, kVideoStandard720p5994);
    struct Case {
        VideoInputSourceEnum source;
        int mode;
        bool arrives;
    };
    const Case cases[] = {
        {kVideoInputSourceSDI, 16, true},        // 1080i 59.94
        {kVideoInputSourceSDI, 14, false},       // 1080i 50: another standard than the signal's
        {kVideoInputSourceHDMI, 20, true},       // 1080p 23.98
        {kVideoInputSourceComposite, 2, true},   // PAL
        {kVideoInputSourceComposite, 14, true},  // 1080i 50 comes in as PAL on composite
        {kVideoInputSourceComponent, 6, true},   // 720p 59.94
        {kVideoInputSourceComponent, 2, false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(::testing::Message() << "source " << row.source << ", mode " << row.mode);
        capture(row.source, row.mode);
        EXPECT_EQ(inputArrives(), row.arrives);
    }
}

TEST_F(InputAudioControllerTest, InputLockAndVaricamFlagsOfTheSdiSignal)
{
    box().connectInput(Emulator::VideoInput::Sdi, kVideoStandardPAL);
    onWorkLoop([&] { inputController().setEnableVaricam(true); });
    capture(kVideoInputSourceSDI, 2);
    sleepMS(300);
    onWorkLoop([&] {
        EXPECT_TRUE(videoInput()->isInputGenlocked());
        EXPECT_FALSE(videoInput()->dropThisFrame());
    });
    box().setSdiInputFlags({.embeddedAudio = false, .varicamFlag = true, .varicamBit30 = false});
    onWorkLoop([&] { EXPECT_TRUE(videoInput()->dropThisFrame()); });
    box().disconnectInput(Emulator::VideoInput::Sdi);
    // The flywheel holds the genlock, but no picture comes: the input counts as lost at once.
    onWorkLoop([&] { EXPECT_FALSE(videoInput()->isInputGenlocked()); });
    sleepMS(8000);  // past the 7 s the flywheel holds
    onWorkLoop([&] {
        EXPECT_FALSE(videoInput()->isInputGenlocked());
        EXPECT_FALSE(videoInput()->dropThisFrame()) << "no signal, no flags";
    });
}

TEST_F(InputAudioControllerTest, AudioStartsRoutedWithItsClockSourceAndGains)
{
    const Emulator::AudioState state = box().audioState();
    EXPECT_THAT(state.analogPairs, ::testing::ElementsAre(0, 1, 2, 3));
    EXPECT_THAT(state.aesEbuPairs, ::testing::ElementsAre(0, 1));
    EXPECT_THAT(state.sdiPairs, ::testing::ElementsAre(0, 1, 2, 3, 4, 5, 6, 7));
    EXPECT_THAT(state.hdmiPairs, ::testing::ElementsAre(0, 1, 2, 3));
    EXPECT_EQ(state.samplingRate, 2);
    EXPECT_EQ(state.inputClockSource, 1);
    EXPECT_EQ(state.inputSourceCode, 4) << "source 1 on a standard box";
    // Each pair of inputs takes the gain of the average of its two calibration bytes.
    const std::vector<uint8_t> eeprom = box().eepromContents();
    const int first = com_velnor_kdt_Quarnheim::g_dbToLinear[((int8_t(eeprom[196]) + int8_t(eeprom[197])) / 2) & 0xFF];
    const int second = com_velnor_kdt_Quarnheim::g_dbToLinear[((int8_t(eeprom[198]) + int8_t(eeprom[199])) / 2) & 0xFF];
    EXPECT_THAT(state.inputGains, ::testing::ElementsAre(first, first, second, second));
    EXPECT_EQ(state.channelStatus0, 0x422C0885u);
    EXPECT_EQ(state.channelStatus1, 0x422C0885u);
}

TEST_F(InputAudioControllerTest, MuteAndUnmuteBringTheSavedWordBack)
{
    AudioOutputInterface* output = audio()->getAudioOutputInterfacePointer();
    ASSERT_NE(output, nullptr);
    onWorkLoop([&] {
        fullDriver()->getAudioOutputController()->setAudioOutputAnalogRouting(7, 6, 5, 4);
        fullDriver()->getVideoOutputController()->setEnableCaptioning(true);
        output->muteAllChannels();
    });
    EXPECT_EQ(box().audioState().outputMutes, 0xFFFF);
    EXPECT_THAT(box().audioState().analogPairs, ::testing::ElementsAre(7, 6, 5, 4));
    onWorkLoop([&] { output->unMuteAllChannels(); });
    EXPECT_EQ(box().audioState().outputMutes, 0x8000) << "captions inserted, no channel muted";
}

TEST_F(InputAudioControllerTest, SynchronousStartFromSdiAudioNeedsEmbeddedAudioAndLock)
{
    AudioInputInterface* input = audio()->getAudioInputInterfacePointer();
    ASSERT_NE(input, nullptr);
    box().connectInput(Emulator::VideoInput::Sdi, kVideoStandardNTSC);
    box().connectReference(kVideoStandardNTSC);
    onWorkLoop([&] {
        genlock().setGenlockVideoStandard(kVideoStandardNTSC);
        inputController().useExternalGenlock(true);
        fullDriver()->getAudioInputController()->setAudioSource(kAudioSourceSDIEmbedded);
    });
    capture(kVideoInputSourceSDI, 0);
    sleepMS(300);
    onWorkLoop([&] { EXPECT_FALSE(input->startAudioSynchronously()) << "no embedded audio"; });
    box().setSdiInputFlags({.embeddedAudio = true});
    onWorkLoop([&] { EXPECT_TRUE(input->startAudioSynchronously()); });
    box().disconnectReference();
    sleepMS(8000);
    onWorkLoop([&] { EXPECT_FALSE(input->startAudioSynchronously()) << "the reference is gone"; });
}

// The decoder's input control (register 0x00: standard family and connector), the input amplifier's three
// channel words (SD composite, SD component or HD filters), and the HDMI receiver's PLL divider (registers 0x01-0x02:
// total pixels per line less one) follow the chosen input and mode.
TEST_F(InputAudioControllerTest, ChoosingAnInputProgramsItsChips)
{
    constexpr uint8_t kDecoder = 0x42;
    constexpr uint8_t kAmplifier = 0x5C;
    constexpr uint8_t kReceiver = 0x98;
    struct Case {
        VideoInputSourceEnum source;
        int mode;
        uint8_t decoderInput;
        std::vector<uint8_t> amplifier;
        unsigned pllDivider;
    };
    const std::vector<uint8_t> composite = {0x2D, 0x2D, 0x2C};
    const Case cases[] = {
        {kVideoInputSourceComposite, 2, 0x85, composite, 857},                 // PAL
        {kVideoInputSourceYC, 0, 0x56, composite, 857},                        // NTSC
        {kVideoInputSourceComponent, 0, 0x00, {0x05, 0x04, 0x04}, 857},       // NTSC
        {kVideoInputSourceComponent, 16, 0x00, {0x95, 0x94, 0x94}, 2199},     // 1080i 59.94
        {kVideoInputSourceHDMI, 14, 0x00, {0x95, 0x94, 0x94}, 2639},          // 1080i 50
        {kVideoInputSourceHDMI, 6, 0x00, {0x95, 0x94, 0x94}, 1649},           // 720p 59.94
        {kVideoInputSourceComposite, 14, 0x85, composite, 857},                // 1080i 50 comes in as PAL
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(::testing::Message() << "source " << row.source << ", mode " << row.mode);
        capture(row.source, row.mode);
        auto programmed = [&] {
            const std::vector<uint8_t> decoder = box().i2cChipRegisters(kDecoder);
            const std::vector<uint8_t> amplifier = box().i2cChipRegisters(kAmplifier);
            const std::vector<uint8_t> receiver = box().i2cChipRegisters(kReceiver);
            return decoder[0] == row.decoderInput &&
                   std::vector<uint8_t>(amplifier.begin() + 1, amplifier.begin() + 4) == row.amplifier &&
                   (unsigned(receiver[1]) << 4 | receiver[2] >> 4) == row.pllDivider;
        };
        EXPECT_TRUE(waitForChips(programmed));
    }
}

// The proc amp and the black level of the analog input reach the decoder: brightness (0x0A) and hue (0x0B) as
// signed offsets from the middle, hue limited to its range.
TEST_F(InputAudioControllerTest, ProcAmpAndBlackLevelReachTheDecoder)
{
    capture(kVideoInputSourceComposite, 0);
    onWorkLoop([&] {
        videoInput()->setBrightness(0x9000);
        videoInput()->setHue(0x1000);
    });
    EXPECT_TRUE(waitForChips([&] {
        const std::vector<uint8_t> decoder = box().i2cChipRegisters(0x42);
        return decoder[0x0A] == 0x10 && decoder[0x0B] == 0xC0;
    }));
    EXPECT_EQ(videoInput()->getHue(), 0x1000);
    const size_t before = box().i2cChipWrites(0x42).size();
    onWorkLoop([&] { inputController().setBlackLevel(kVideoAnalogBlackLevelNoSetup); });
    EXPECT_TRUE(waitForChips([&] { return box().i2cChipWrites(0x42).size() > before; }));
}

// The output converter gets its init table at start, then each channel's attenuation from its calibration byte;
// the reduced XLR level takes 8 steps off every channel and the normal level puts them back.
TEST_F(InputAudioControllerTest, OutputConverterTakesItsTableAndTheXlrLevel)
{
    using Emulator::RegisterWrite;
    constexpr uint8_t kConverter = 8;
    const std::vector<uint8_t> eeprom = box().eepromContents();
    auto levels = [&](int reduction) {
        std::vector<RegisterWrite> writes;
        uint8_t reg = 1;
        for (int byte : {200, 201, 202, 203, 208, 209}) {
            const int attenuation = std::clamp(int16_t(int8_t(eeprom[byte]) * 2 + 0x1FE0) >> 5, 0, 255);
            writes.push_back({reg++, uint8_t(attenuation - reduction)});
        }
        return writes;
    };
    std::vector<RegisterWrite> expected = {{0x01, 0xFD}, {0x02, 0xFD}, {0x03, 0xFD}, {0x04, 0xFD},
                                           {0x05, 0xFC}, {0x06, 0xFD}, {0x07, 0x00}, {0x08, 0x00},
                                           {0x09, 0x05}, {0x0A, 0x08}, {0x0B, 0x0C}, {0x0C, 0x80}};
    const std::vector<RegisterWrite> normal = levels(0);
    expected.insert(expected.end(), normal.begin(), normal.end());
    EXPECT_EQ(box().spiChipWrites(kConverter), expected);

    AudioOutputController& output = *fullDriver()->getAudioOutputController();
    onWorkLoop([&] { output.setXLRLevel(true); });
    const std::vector<RegisterWrite> reduced = levels(8);
    expected.insert(expected.end(), reduced.begin(), reduced.end());
    onWorkLoop([&] { output.setXLRLevel(false); });
    expected.insert(expected.end(), normal.begin(), normal.end());
    EXPECT_TRUE(waitForChips([&] { return box().spiChipWrites(kConverter).size() >= expected.size(); }));
    EXPECT_EQ(box().spiChipWrites(kConverter), expected);
}

}  // namespace
}  // namespace QuarnheimTest
