// The video input and audio controllers on the emulated box, as the nubs hand them out: each input source captured
// in the requested mode, input lock and VariCam seen from the input, audio routed, muted and synchronous starts.
#include <gmock/gmock.h>

#include <DriverHelpers/AudioNub.h>
#include <DriverHelpers/VideoInputDevice.h>

#include "AudioInputController.h"
#include "BoardServicesFixture.h"

using namespace com_velnor_kdt_DriverHelpers;
using namespace com_velnor_kdt_HL40UserSettings;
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

}  // namespace
}  // namespace QuarnheimTest
