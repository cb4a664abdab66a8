// The video output controller on the emulated box, as the nubs hand it out: the pictures the read engines play for
// each buffer mode and output setting, previews, the codec's hand-over and calibration.
#include <gmock/gmock.h>

#include <DriverHelpers/AudioNub.h>
#include <DriverHelpers/VideoInputDevice.h>
#include <DriverHelpers/VideoOutputDevice.h>

#include "BoardServicesFixture.h"

using namespace com_velnor_kdt_DriverHelpers;
using namespace com_velnor_kdt_HL40UserSettings;
using com_velnor_kdt_Quarnheim::VideoOutputController;

namespace QuarnheimTest {
namespace {

// Lies outside the range of standards, and differs from the 40 the controller itself reports when
// an output has no picture.
constexpr int kNothing = -1;

class OutputControllerTest : public BoardServicesTest {
protected:
    // Goes through the nub, as a client would, and returns null if the nub is not there.
    VideoOutputControllerInterface* handedOut()
    {
        auto* device = OSDynamicCast(com_velnor_kdt_VideoOutputDevice, nub("com_velnor_kdt_HL40VideoOutputDevice"));
        return device ? device->getVideoOutputControllerInterface() : nullptr;
    }
    // The same object reached directly through the driver, for settings the tests make on the
    // controller itself.
    VideoOutputController& controller() { return *fullDriver()->getVideoOutputController(); }

    // The standard an output plays now, after a few vertical syncs; kNothing while its engine is stopped.
    int playing(Emulator::VideoOutput output)
    {
        // At 23.98 frames a second 200 ms still covers more than four frames, so a change just
        // made has had time to reach the engine.
        sleepMS(200);
        const int enableRegister = output == Emulator::VideoOutput::Main ? 162 : 157;
        // Bit 0 of the enable register tells whether the engine runs. It is checked first because
        // frames recorded before a stop could otherwise pass for a current picture.
        if (!(box().peekRegister(enableRegister) & 1)) {
            return kNothing;
        }
        const std::vector<Emulator::OutputFrame> frames = box().outputFrames(output);
        // Only the newest frame counts, since older ones may still carry the previous standard.
        return frames.empty() ? kNothing : frames.back().standard;
    }
    // Standards that share a read engine code (1080p 24 and 23.98, say) play alike: the box cannot tell them apart.
    static int engineCode(int standard)
    {
        // kNothing must not reach the table: as an index, -1 would read in front of it.
        return standard == kNothing ? kNothing : int(VideoOutputController::g_readDMAvideoStandardLookup[standard]);
    }
};

TEST_F(OutputControllerTest, EveryNubHandsOutTheOneControllerPlaying1080i50AfterStartUp)
{
    VideoOutputControllerInterface* controllerOfTheBoard = handedOut();
    // Compares addresses: the nubs must share one controller, or settings made through one of them
    // would not be seen through another.
    ASSERT_EQ(controllerOfTheBoard, &controller());
    auto* input = OSDynamicCast(com_velnor_kdt_VideoInputDevice, nub("com_velnor_kdt_HL40VideoInputDevice"));
    auto* audio = OSDynamicCast(com_velnor_kdt_AudioNub, nub("com_velnor_kdt_HL40AudioNub"));
    EXPECT_EQ(input->getVideoOutputControllerInterface(), controllerOfTheBoard);
    EXPECT_EQ(audio->getVideoOutputControllerInterface(), controllerOfTheBoard);
    EXPECT_EQ(controllerOfTheBoard->getBufferVideoModeCount(), 62);

    EXPECT_EQ(playing(Emulator::VideoOutput::Main), kVideoStandard1080i50);
    EXPECT_EQ(playing(Emulator::VideoOutput::Secondary), kVideoStandardPAL);
    // The controller is queried on the work loop, while playing() stays outside because it sleeps.
    onWorkLoop([&] {
        EXPECT_EQ(controllerOfTheBoard->getMainVideoMode().standard, kVideoStandard1080i50);
        EXPECT_EQ(controllerOfTheBoard->getSecondaryVideoMode().standard, kVideoStandardPAL);
    });
}

TEST_F(OutputControllerTest, BufferModeAndOutputResolutionPutTheirStandardsOnTheReadEngines)
{
    struct Case {
        int bufferMode;
        int userStandard;  // -1: automatic
        int main;
        int secondary;
    };
    // Rows run in order on one driver, so each starts from the state the previous one left and has
    // to set both the resolution and the buffer mode. Mode 58 appears twice: forced to 720p it
    // gives no picture on either output, while automatic resolution plays it as 1080p 24 on the
    // main one.
    const Case cases[] = {
        {52, kUserOutputStandardProgressiveSD, kVideoStandard486p5994, kVideoStandardNTSC},
        {58, kUserOutputStandard720p, kNothing, kNothing},
        {20, -1, kVideoStandard486p5994, kVideoStandardNTSC},
        {44, -1, kVideoStandard1080PsF2398, kVideoStandardNTSC},
        {58, -1, kVideoStandard1080p24, kNothing},
        {60, -1, kVideoStandard1080p30, kNothing},
        {4, kUserOutputStandard1080i, kVideoStandard1080i50, kVideoStandardPAL},
        {38, kUserOutputStandard1080, kVideoStandard1080p2398, kVideoStandardNTSC},
        {22, kUserOutputStandard1080i, kVideoStandard1080PsF25, kVideoStandardPAL},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(::testing::Message() << "buffer mode " << row.bufferMode << ", user standard "
                                          << row.userStandard);
        // Resolution and buffer mode change in one call on the work loop, so the engines are read
        // only after both are in place.
        onWorkLoop([&] {
            if (row.userStandard < 0) {
                controller().AutomatePrimaryOutputChannelResolution();
            } else {
                controller().setPrimaryOutputChannelResolution(UserOutputStandardEnum(row.userStandard));
            }
            handedOut()->setBufferVideoMode(row.bufferMode);
        });
        // Engine codes are compared, not standards, because the box cannot tell 1080p 24 from
        // 23.98. A row without a main picture is checked here too: both sides are then kNothing.
        EXPECT_EQ(engineCode(playing(Emulator::VideoOutput::Main)), engineCode(row.main));
        // The clock's resynchronisation restarts the secondary engine, on its last standard, even without a picture.
        if (row.secondary != kNothing) {
            EXPECT_EQ(playing(Emulator::VideoOutput::Secondary), row.secondary);
        }
        onWorkLoop([&] {
            // With no picture the controller reports 40, where the box just shows a stopped
            // engine.
            EXPECT_EQ(int(handedOut()->getMainVideoMode().standard), row.main == kNothing ? 40 : row.main);
            EXPECT_EQ(int(handedOut()->getSecondaryVideoMode().standard),
                      row.secondary == kNothing ? 40 : row.secondary);
            // The buffer mode asked for is kept even when the chosen resolution leaves the outputs
            // without a picture, as in the second row.
            EXPECT_EQ(handedOut()->getBufferVideoMode().standard,
                      handedOut()->getBufferVideoModeInfo(row.bufferMode).standard);
        });
    }
}

}  // namespace
}  // namespace QuarnheimTest

namespace QuarnheimTest {
namespace {

using Emulator::VideoOutput;

TEST_F(OutputControllerTest, EachConnectorCarriesThePictureItIsRoutedTo)
{
    onWorkLoop([&] {
        // The arguments are the analog, SDI and HDMI connectors in that order, so here only analog
        // follows the main picture.
        controller().setVideoOutputRouting(kVideoOutputRoutingMain, kVideoOutputRoutingSecondary,
                                           kVideoOutputRoutingSecondary);
        handedOut()->setBufferVideoMode(12);  // 1080i 59.94, NTSC secondary
    });
    Emulator::OutputConnectors connectors = box().outputConnectors();
    EXPECT_TRUE(connectors.analog.enabled);
    EXPECT_EQ(connectors.analog.picture, VideoOutput::Main);
    EXPECT_EQ(connectors.analog.standard, kVideoStandard1080i5994);
    EXPECT_EQ(connectors.sdi.picture, VideoOutput::Secondary);
    EXPECT_EQ(connectors.sdi.standard, kVideoStandardNTSC);
    EXPECT_EQ(connectors.hdmi.standard, kVideoStandardNTSC);

    onWorkLoop([&] {
        controller().allowSuperWhite(false);
        controller().setEnableCaptioning(true);
        controller().setEnableSdiVanc(true);
        controller().setHdmiOutputProcamp(9000, 5005, 5003, 5000);
    });
    // The connectors are returned as a snapshot, so they have to be read again after each change.
    connectors = box().outputConnectors();
    // The setting is the inverse of the flag: disallowing super white turns clipping on in both
    // clip stages, while black clipping in the first stays off.
    EXPECT_TRUE(connectors.clip1.superWhiteClipped);
    EXPECT_FALSE(connectors.clip1.superBlackClipped);
    EXPECT_TRUE(connectors.clip2.superWhiteClipped);
    EXPECT_TRUE(connectors.vanc);
    EXPECT_EQ(connectors.captionWord, 0xC2070A61u) << "SD interlaced on SDI";
    EXPECT_EQ(connectors.procamp.m1, 512);
    EXPECT_EQ(connectors.procamp.m2, -512);
    EXPECT_EQ(connectors.procamp.contrast, 1024);

    onWorkLoop([&] { handedOut()->enableOutputs(false); });
    connectors = box().outputConnectors();
    // Any single connector left on makes the whole condition true and fails the test.
    EXPECT_FALSE(connectors.analog.enabled || connectors.sdi.enabled || connectors.hdmi.enabled);
}

TEST_F(OutputControllerTest, CodecOverridesTheOutputsAndResumeBringsThemBack)
{
    onWorkLoop([&] { handedOut()->setBufferVideoMode(6); });
    // The override switches off all three connectors but must not lose the buffer mode chosen
    // before it.
    onWorkLoop([&] { controller().overridePath(); });
    Emulator::OutputConnectors connectors = box().outputConnectors();
    EXPECT_FALSE(connectors.analog.enabled || connectors.sdi.enabled || connectors.hdmi.enabled);
    onWorkLoop([&] { controller().resumePath(); });
    connectors = box().outputConnectors();
    EXPECT_TRUE(connectors.analog.enabled && connectors.sdi.enabled && connectors.hdmi.enabled);
    // Mode 6 gives 720p 50 on the connectors and PAL on the secondary engine. Both have to come
    // back from resumePath alone, as the buffer mode is not set again.
    EXPECT_EQ(connectors.hdmi.standard, kVideoStandard720p50);
    EXPECT_EQ(connectors.sdi.standard, kVideoStandard720p50);
    EXPECT_EQ(playing(VideoOutput::Secondary), kVideoStandardPAL);
}

TEST_F(OutputControllerTest, LeavingAndReenteringCalibrationRestoresTheSavedChoices)
{
    onWorkLoop([&] {
        // These are the choices calibration must put aside and give back: a forced 720p, and HDMI
        // on the secondary picture.
        controller().setPrimaryOutputChannelResolution(kUserOutputStandard720p);
        controller().setVideoOutputRouting(kVideoOutputRoutingMain, kVideoOutputRoutingMain,
                                           kVideoOutputRoutingSecondary);
        handedOut()->setBufferVideoMode(10);
    });
    EXPECT_EQ(box().outputConnectors().hdmi.standard, kVideoStandardPAL);
    // The second round shows that entering calibration again saves the user's choices and not the
    // values calibration used the first time.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        onWorkLoop([&] {
            // Calibration moves HDMI to the main picture and makes the resolution automatic, so
            // mode 12 plays as 1080i 59.94 although the user chose 720p.
            controller().setIsCalibrating(true);
            handedOut()->setBufferVideoMode(12);
        });
        EXPECT_EQ(box().outputConnectors().hdmi.picture, VideoOutput::Main);
        EXPECT_EQ(box().outputConnectors().hdmi.standard, kVideoStandard1080i5994) << "automatic resolution";
        onWorkLoop([&] {
            // Leaving brings back both choices: HDMI returns to the secondary picture, and mode 10
            // is played as 720p 50 on the main output.
            controller().setIsCalibrating(false);
            handedOut()->setBufferVideoMode(10);
        });
        EXPECT_EQ(box().outputConnectors().hdmi.picture, VideoOutput::Secondary);
        EXPECT_EQ(playing(VideoOutput::Main), kVideoStandard720p50) << "the user's 720p again";
    }
}

}  // namespace
}  // namespace QuarnheimTest
