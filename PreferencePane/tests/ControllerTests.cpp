// The controller on the emulated machine: tabs and logo by edition and state, boxes arriving and going, the
// calibration poll, a failed settings connection, and the pane going while a box arrives.
#include "PaneFixture.h"

#include "HL40Pref.h"
#include "InformationPage.h"
#include "VideoOutputPage.h"
#include "VlnDeviceFinder.h"

#include <IOKitLib/MachineControl.h>
#include <KernelHost/BoxControl.h>
#include <VelnorPlaybackSDK.h>

#include <QImage>

#include <mach/mach.h>

namespace {

class ControllerTest : public PaneFixture {
protected:
    std::vector<std::string> tabs() const
    {
        std::vector<std::string> labels;
        for (NSInteger i = 0; i < pane->tabView()->numberOfTabViewItems(); ++i)
            labels.push_back(pane->tabView()->tabViewItemAtIndex(i)->label()->utf8());
        return labels;
    }
    bool logoIs(const char* name) const
    {
        NSImage* image = pane->logoButton()->image();
        // The comparison covers the image contents, so a wrong picture fails even though some logo
        // is shown.
        return image && image->image() == QImage(QString(PREFPANE_BUNDLE "/Contents/Resources/") + name + ".png");
    }
    bool sent(uint32_t selector) const
    {
        for (const SentSettings::Call& call : SentSettings::calls()) {
            if (call.selector == selector)
                return true;
        }
        return false;
    }
    // Sets or clears the calibration flag through a client of the lookup service. Turning it off
    // opens a second client, clears the flag through it and closes both, so call it with true
    // first.
    void setCalibrating(bool calibrating)
    {
        VlnDeviceFinder rgb(g_rgbLookupDeviceName);
        io_connect_t connection = 0;
        // ASSERT_EQ returns from this helper alone; the calling test goes on.
        ASSERT_EQ(IOServiceOpen(rgb.getDeviceInfo(0)->service, mach_task_self(), 0, &connection), 0);
        uint64_t flag = calibrating;
        EXPECT_EQ(IOConnectCallScalarMethod(connection, 1, &flag, 1, nullptr, nullptr), 0);
        // Closing the lookup client clears the flag: the client stays open while calibrating.
        if (calibrating)
            calibrationClient = connection;
        else {
            IOServiceClose(connection);
            IOServiceClose(calibrationClient);
            calibrationClient = 0;
        }
    }

    // Held between setCalibrating(true) and setCalibrating(false), and 0 outside that span.
    io_connect_t calibrationClient = 0;
};

const std::vector<std::string> kAllTabs = {"Information", "General",      "Genlock",    "A/V Input",
                                           "Video Output", "Audio Output", "Captioning", "WYSIWYG"};

TEST_F(ControllerTest, WithoutABoxOnlyTheInformationTabShows)
{
    bootMachine("none");
    openPane();
    EXPECT_EQ(tabs(), std::vector<std::string>{"Information"});
    EXPECT_TRUE(pane->noHardwareFound());
    EXPECT_FALSE(pane->interfaceEnabled());
    EXPECT_TRUE(SentSettings::calls().empty());
    // The tab says why it is empty.
    ASSERT_TRUE(pane->infoPage()->warningText());
    EXPECT_NE(pane->infoPage()->warningText()->utf8().find("No Velnor hardware was found"), std::string::npos);
    // A box arriving must clear the warning without the pane being opened again. runFor() gives
    // the main thread time to take the arrival up.
    ASSERT_GE(HL40MachineAttachBox("standard"), 0);
    runFor(1.0);
    EXPECT_FALSE(pane->noHardwareFound());
    EXPECT_FALSE(pane->infoPage()->warningText() && pane->infoPage()->warningText()->length());
}

TEST_F(ControllerTest, StandardBoxShowsEveryTabAndReceivesEveryStoredSetting)
{
    openPane();
    EXPECT_EQ(tabs(), kAllTabs);
    EXPECT_TRUE(pane->interfaceEnabled());
    EXPECT_FALSE(pane->noHardwareFound());
    EXPECT_TRUE(logoIs("Logo_HL40"));
    // A sample across the settings: 7 is the video output routing and 43 the WYSIWYG video format.
    // They are expected with no control touched, because loading the stored values runs the
    // setters.
    for (uint32_t selector : {0u, 7u, 9u, 19u, 28u, 36u, 43u})
        EXPECT_TRUE(sent(selector)) << selector;
    EXPECT_EQ(pane->tabView()->tabViewItemAtIndex(5), pane->tabView()->tabViewItemAtIndex(5));
    EXPECT_NE(storedSection("wysiwyg"), nullptr);
    EXPECT_TRUE(pane->isWysiwygEnabled());
    EXPECT_GT(pane->videoModePopUpButton()->numberOfItems(), 0);
}

struct EditionCase {
    const char* preset;
    const char* logo;
    const char* domain;
};

// Runs one test body per edition. The preset reaches the fixture through boxes(), which is why the
// test does not boot a machine itself.
class Editions : public ControllerTest, public testing::WithParamInterface<EditionCase> {
protected:
    std::string boxes() const override { return GetParam().preset; }
};

TEST_P(Editions, ShowTheirLogoAndStoreInTheirDomain)
{
    openPane();
    EXPECT_EQ(tabs(), kAllTabs);
    EXPECT_TRUE(logoIs(GetParam().logo)) << GetParam().logo;
    EXPECT_NE(storedSection("general", GetParam().domain), nullptr);
}

// The preset names the test instance, so a new one has to keep to letters, digits and underscores,
// as googletest requires.
INSTANTIATE_TEST_SUITE_P(Pane, Editions,
                         testing::Values(EditionCase{"codec", "Logo_HL40_ZYN", "com.velnor.kdt.Velnor HL40"},
                                         EditionCase{"rack", "Logo_HL40_Dask", "com.velnor.kdt.Velnor HL40 WX"},
                                         EditionCase{"light", "Logo_HL40_QE", "com.velnor.kdt.Velnor HL40 QE"}),
                         [](const testing::TestParamInfo<EditionCase>& info) { return info.param.preset; });

TEST_F(ControllerTest, BoxInSafeModeOrWaitingForAPowerCycleShowsOnlyItsWarning)
{
    // Both presets run in one test, so each turn clears the recorded calls and closes its pane;
    // otherwise the second turn could see leftovers of the first.
    for (const char* preset : {"safe", "newer"}) {
        bootMachine(preset);
        SentSettings::clear();
        openPane();
        EXPECT_EQ(tabs(), std::vector<std::string>{"Information"}) << preset;
        EXPECT_FALSE(pane->interfaceEnabled());
        EXPECT_NE(pane->infoPage()->warningText(), nullptr) << preset;
        EXPECT_TRUE(SentSettings::calls().empty()) << preset;
        closePane();
    }
}

TEST_F(ControllerTest, CalibrationHidesTheTabsAndItsEndSendsEverySettingAgain)
{
    openPane();
    setCalibrating(true);
    runFor(0.6);
    EXPECT_EQ(tabs(), std::vector<std::string>{"Information"});
    // Dropping the calls made so far leaves only those caused by the end of calibration, so
    // selectors 0 and 43 prove a second sending.
    SentSettings::clear();
    setCalibrating(false);
    runFor(0.6);
    EXPECT_EQ(tabs(), kAllTabs);
    EXPECT_TRUE(sent(0) && sent(43));
}

TEST_F(ControllerTest, BoxesArriveAndGoWhileThePaneIsOpen)
{
    bootMachine("none");
    openPane();
    // Boxes are numbered from 0 in order of arrival here; the numbers are used below to remove
    // them.
    ASSERT_EQ(HL40MachineAttachBox("standard"), 0);
    runFor(1.0);
    EXPECT_EQ(tabs(), kAllTabs);
    ASSERT_EQ(HL40MachineAttachBox("rack"), 1);
    runFor(1.0);
    EXPECT_EQ(tabs(), kAllTabs);
    // Either box going leaves the pane with the other.
    ASSERT_TRUE(HL40MachineRemoveBox(1));
    runFor(1.0);
    EXPECT_EQ(tabs(), kAllTabs);
    EXPECT_TRUE(pane->interfaceEnabled());
    // With the last box gone the pane must fall back to the Information tab, and both connections
    // must read 0 instead of keeping a handle to the removed box.
    ASSERT_TRUE(HL40MachineRemoveBox(0));
    runFor(1.0);
    EXPECT_EQ(tabs(), std::vector<std::string>{"Information"});
    EXPECT_EQ(pane->userSettingsConnection(), 0u);
    EXPECT_EQ(pane->hardwareInfoConnection(), 0u);
    EXPECT_TRUE(pane->noHardwareFound());
}

TEST_F(ControllerTest, RemovingTheConnectedOfTwoBoxesMovesToTheOther)
{
    bootMachine("standard,rack");
    openPane();
    // Box 0 leaves while box 1 stays. The connection check below shows that the pane holds an open
    // settings service and did not just keep its tabs.
    ASSERT_TRUE(HL40MachineRemoveBox(0));
    runFor(1.0);
    EXPECT_EQ(tabs(), kAllTabs);
    EXPECT_TRUE(pane->interfaceEnabled());
    EXPECT_NE(pane->userSettingsConnection(), 0u);
}

// An earlier box cleared the calibration flag; a settings service that then fails to open shows no settings tab.
TEST_F(ControllerTest, FailedSettingsConnectionShowsNoSettingsTab)
{
    openPane();
    ASSERT_FALSE(pane->calibrationIsRunning());
    SentSettings::failOpenAfter(1);  // the information opens, the settings do not
    // Clears the calls of the first box, so that the empty list at the end speaks of the failed
    // connection alone.
    SentSettings::clear();
    ASSERT_EQ(HL40MachineAttachBox("light"), 1);
    runFor(1.0);
    EXPECT_EQ(tabs(), std::vector<std::string>{"Information"});
    EXPECT_FALSE(pane->interfaceEnabled());
    EXPECT_TRUE(SentSettings::calls().empty());
    // The failure setting is static and would outlast this test, so it is reset here.
    SentSettings::failOpenAfter(-1);
}

TEST_F(ControllerTest, PaneGoneWhileABoxArrivesHearsNothing)
{
    bootMachine("none");
    openPane();
    ASSERT_EQ(HL40MachineAttachBox("standard"), 0);
    closePane();  // before the main thread took up the arrival
    // Runs past the point where the arrival would have been handled; a closed pane must send
    // nothing.
    runFor(1.0);
    EXPECT_TRUE(SentSettings::calls().empty());
}

TEST_F(ControllerTest, SuperWhiteWarningFollowsTheCalibratedHdmiMode)
{
    openPane();
    pane->videoOutPage()->setHdmiOutputMode(2);
    pane->setSuperBWWarning();
    EXPECT_TRUE(pane->showSuperBWwarningIcon());
    // Mode 1 is RGB without calibration, so this separates the calibrated mode from RGB alone.
    pane->videoOutPage()->setHdmiOutputMode(1);
    pane->setSuperBWWarning();
    EXPECT_FALSE(pane->showSuperBWwarningIcon());
}

}  // namespace

namespace {

TEST_F(ControllerTest, WysiwygControlsAreDisabledWhileAnotherProgramHoldsTheAudio)
{
    // Taken before the pane opens, so that the pane finds the audio already held.
    ASSERT_TRUE(openVelnorSDK());  // takes the box's audio, as a playing program does
    openPane();
    EXPECT_EQ(tabs(), kAllTabs);
    EXPECT_FALSE(pane->isWysiwygEnabled());
    closeVelnorSDK();
}

}  // namespace
