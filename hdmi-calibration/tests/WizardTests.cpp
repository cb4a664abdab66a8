// The steps on a hardware object that records what reaches it: patterns, modes, tables, and the way back
// through the gamma and level steps.
#include "CalibrationWizard.h"

#include "HDMICalibrationDomain.h"
#include "TemporaryPreferencesRoot.h"

#include <gtest/gtest.h>

namespace {

// Stands in for the box. Calls that can fail report success, so the wizard's path depends on its
// own logic. Patterns and resolutions pile up in call order, while tables, procamp and the
// calibrating flag keep just the latest value, so a test has to read those before the next step
// overwrites them.
class RecordingHardware : public HardwareAbstraction {
public:
    bool displayPattern(const std::string& path) override
    {
        patterns.push_back(path);
        return true;
    }
    void sendRedLUT(const RGBLookupUserClientTable& red, const RGBLookupUserClientTable& green,
                    const RGBLookupUserClientTable& blue) override
    {
        // Kept in the order red, green, blue, so the tests below read red as tables[0] and green
        // as tables[1].
        tables = {red, green, blue};
        ++tableSends;
    }
    void sendSDCoefficients(const RGBLookupUserClientYCbCrToRGBCoefficientsForAD9889B&) override {}
    // Hue is stored first and chroma second; the last two arguments are dropped.
    void setHue(uint32_t hue, uint32_t chroma, uint32_t, uint32_t) override { procamp = {hue, chroma}; }
    void setIsCalibrating(bool on) override { calibrating = on; }
    bool validateUserSettingsGetErrorString(std::string&) override { return true; }
    bool setResolution(int modeIndex) override
    {
        resolutions.push_back(modeIndex);
        return true;
    }
    void closeOutput() override {}
    bool refreshOutput() override { return true; }
    // Hands out a reference to the fixture's own list, so SetUp fills it before a test constructs
    // its wizard.
    const std::vector<DisplayMode>& getDisplayModes() const override { return modes; }
    bool setOutputToBlack() override { return true; }

    std::vector<DisplayMode> modes;
    std::vector<std::string> patterns;
    std::vector<int> resolutions;
    LookupTables tables{};
    int tableSends = 0;
    std::pair<uint32_t, uint32_t> procamp{};
    bool calibrating = false;
};

DisplayMode mode(int index, int width, int height, double hz, const char* name)
{
    // The rate becomes 16.16 fixed point, cut off rather than rounded: 29.97 * 65536 = 1964113.92
    // is stored as 1964113. The index goes last and is the number that setResolution later
    // receives.
    return {width, height, int32_t(hz * 65536), 'HL40', name, index};
}

class WizardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        hardware.modes = {mode(1, 1920, 1080, 29.97, "Velnor HL40 - 1080PsF 29.97 YUV 8-bit"),
                          mode(2, 1280, 720, 59.94, "Velnor HL40 - 720p 59.94 YUV 8-bit")};
    }

    // Walks forward from wherever the wizard stands. The introduction is left through
    // startCalibration, not continueToNextStep. The loop also ends where nextStep is None, as at
    // ChromaHue, so a target that is not on the way fails the assertion instead of looping
    // forever.
    void advanceTo(CalibrationWizard& wizard, CalibrationStep step)
    {
        if (wizard.currentStep() == CalibrationStep::Introduction)
            wizard.startCalibration();
        while (wizard.currentStep() != step && wizard.nextStep() != CalibrationStep::None)
            wizard.continueToNextStep();
        ASSERT_EQ(wizard.currentStep(), step);
    }

    TemporaryPreferencesRoot root;
    RecordingHardware hardware;
};

TEST_F(WizardTest, EachModeTagsTheFirstMatchingMenuItemSoTwoBoxesMeetInTheFirst)
{
    std::vector<DisplayMode> modes;
    // Both boxes offer the same four modes, with indices 1 to 4 and then 5 to 8, so a tag above 4
    // would mean that the second box had replaced the first.
    for (int box = 0; box < 2; ++box) {
        const int base = box * 4;
        modes.push_back(mode(base + 1, 1920, 1080, 29.97, "1080PsF 29.97 8-bit"));
        modes.push_back(mode(base + 2, 1280, 720, 50, "720p 50 8-bit"));
        modes.push_back(mode(base + 3, 1920, 1080, 23.976, "1080p 23.98 8-bit"));
        modes.push_back(mode(base + 4, 1920, 1080, 25, "1080PsF 25 8-bit"));
    }
    const ResolutionTags tags = CalibrationWizard::resolutionTags(modes);
    EXPECT_EQ(tags[kMenuItem720p50], 2);
    // No mode in the list runs 720p at 59.94, and an item without a mode holds -1.
    EXPECT_EQ(tags[kMenuItem720p59_94], -1);
    EXPECT_EQ(tags[kMenuItem1080p23_98], 3);
    // The PsF modes land on the interlaced menu items of the same rate: 1080PsF 25 on 1080i25, and
    // 1080PsF 29.97 on 1080i29_97.
    EXPECT_EQ(tags[kMenuItem1080i25], 4);
    EXPECT_EQ(tags[kMenuItem1080i29_97], 1);
}

TEST_F(WizardTest, VideoOutputTakesTheStoredModeOrElseTheFirstItem)
{
    {
        CalibrationWizard wizard(&hardware, {});
        wizard.begin();
        EXPECT_TRUE(hardware.calibrating);
        advanceTo(wizard, CalibrationStep::VideoOutput);
        // Mode 1 comes first in the hardware's list, yet 2 is chosen: the menu's order decides,
        // not the list's.
        EXPECT_EQ(hardware.resolutions, std::vector<int>{2}) << "720p 59.94 is the first item with a mode";
        EXPECT_EQ(hardware.patterns.back(), "SCALING DETECTOR");
        // Tag 1 is the 1920x1080 mode, so the pattern has to change to the one drawn at that size.
        wizard.setOutputResolutionTag(1);
        EXPECT_EQ(hardware.patterns.back(), "SCALING DETECTOR1080");
        wizard.end();
        EXPECT_FALSE(hardware.calibrating);
    }
    int stored = 1;
    CFNumberRef number = CFNumberCreate(nullptr, kCFNumberIntType, &stored);
    CFPreferencesSetValue(kHDMICalibrationOutputResolutionKey, number, kHDMICalibrationDomain, kCFPreferencesAnyUser,
                          kCFPreferencesCurrentHost);
    CFRelease(number);
    // Forgets the first run's choices, so that the exact comparisons below count the second
    // wizard's alone.
    hardware.resolutions.clear();
    CalibrationWizard wizard(&hardware, {});
    wizard.begin();
    advanceTo(wizard, CalibrationStep::VideoOutput);
    EXPECT_EQ(hardware.resolutions, std::vector<int>{1});
    wizard.goBackToPreviousStep();
    wizard.continueToNextStep();
    EXPECT_EQ(hardware.resolutions, std::vector<int>{1}) << "chosen once a run";
}

// Back from gamma A to the white level redraws 20 to 1003 straight; back again to the black level takes back
// the white level's change.
TEST_F(WizardTest, GoingBackThroughGammaAndLevelsUndoesTheirWork)
{
    CalibrationWizard wizard(&hardware, {});
    wizard.begin();
    advanceTo(wizard, CalibrationStep::WhiteLevel);
    EXPECT_TRUE(wizard.isBlinking());
    EXPECT_EQ(hardware.patterns.back(), "WHITEBLACK");
    // Called directly to make one blink, so the test need not wait for a timer.
    wizard.updateWhiteBlackPattern();
    EXPECT_EQ(hardware.patterns.back(), "WHITEBLACKOFF");
    // Red at the white level's code, read before the slider moves; the last part of the test
    // expects this value back.
    const uint16_t whiteBefore = hardware.tables[0].entries[1003];
    wizard.setSliderValue(CalibrationSlider::WhiteLevel, -30);
    // Green as it stands with the white level at -30 and before any gamma change, the reference
    // for the checks that follow.
    const RGBLookupUserClientTable straight = hardware.tables[1];
    wizard.continueToNextStep();
    EXPECT_FALSE(wizard.isBlinking());
    EXPECT_EQ(hardware.patterns.back(), "GAMMA50");
    wizard.setSliderValue(CalibrationSlider::GammaA, 60);
    // The gamma A slider moves the entry at its own code, 749, one for one.
    EXPECT_EQ(hardware.tables[1].entries[749], straight.entries[749] + 60);

    wizard.goBackToPreviousStep();
    EXPECT_EQ(wizard.currentStep(), CalibrationStep::WhiteLevel);
    EXPECT_EQ(wizard.sliderValue(CalibrationSlider::WhiteLevel), -30);
    // 21 and 1002 are the outermost codes between the fixed ends 20 and 1003, and 749 is the one
    // gamma A had raised by 60.
    for (int code : {21, 400, 749, 1002})
        EXPECT_EQ(hardware.tables[1].entries[code], straight.entries[code]) << code;

    // Entering gamma A again starts from the redrawn line: the slider is at 0 and the earlier 60
    // is gone.
    wizard.continueToNextStep();
    EXPECT_EQ(wizard.sliderValue(CalibrationSlider::GammaA), 0);
    EXPECT_EQ(wizard.state().gammaPointValue(kGammaPointA).green, straight.entries[749]);

    // The first step back leaves gamma A for the white level, the second leaves that for the black
    // level and undoes the -30.
    wizard.goBackToPreviousStep();
    wizard.goBackToPreviousStep();
    EXPECT_EQ(wizard.currentStep(), CalibrationStep::BlackLevel);
    EXPECT_EQ(hardware.tables[0].entries[1003], whiteBefore);
    EXPECT_EQ(wizard.sliderValue(CalibrationSlider::WhiteLevel), 0);
}

TEST_F(WizardTest, ChromaHueStepsAndTheConclusionLeadBackToTheChosenTest)
{
    CalibrationWizard wizard(&hardware, {});
    wizard.begin();
    advanceTo(wizard, CalibrationStep::ChromaHue);
    EXPECT_EQ(hardware.procamp, (std::pair<uint32_t, uint32_t>{0, 5000}));
    // ChromaHue has no next step of its own; the choice between scaled and not scaled has to be
    // made before the wizard can go on.
    EXPECT_EQ(wizard.nextStep(), CalibrationStep::None);
    wizard.showChromaHueScaled();
    wizard.setSliderValue(CalibrationSlider::Hue, -100);
    // Hue wraps instead of going negative: at ten units a slider step, -100 is -1000, which comes
    // out as 36000 - 1000 = 35000.
    EXPECT_EQ(hardware.procamp.first, 35000u);
    wizard.resetSlider(CalibrationSlider::Hue);
    wizard.setSliderValue(CalibrationSlider::Chroma, 800);
    wizard.resetSlider(CalibrationSlider::Chroma);
    // Both resets reach the hardware, which is back at the values it had on entering the step.
    EXPECT_EQ(hardware.procamp, (std::pair<uint32_t, uint32_t>{0, 5000}));
    wizard.continueToNextStep();
    EXPECT_EQ(wizard.currentStep(), CalibrationStep::Conclusion);
    EXPECT_EQ(hardware.patterns.back(), "COLORBAR-RP219");
    // The way back remembers which of the two chroma and hue tests was shown.
    EXPECT_EQ(wizard.previousStep(), CalibrationStep::ChromaHueScaled);
}

TEST_F(WizardTest, PatternsAreLookedUpByName)
{
    // The function turns a pattern's name into the path the hardware gets; the other tests pass an
    // empty one and see the bare name.
    CalibrationWizard wizard(&hardware, [](const std::string& name) { return "/patterns/" + name + ".QGF"; });
    wizard.begin();
    advanceTo(wizard, CalibrationStep::WhitePoint);
    EXPECT_EQ(hardware.patterns.back(), "/patterns/WHITEPOINT.QGF");
    EXPECT_FALSE(wizard.whitePointAcceptEnabled());
    wizard.whitePoint(kWhitePointMoreBlue);
    // Accept is enabled by choosing a button and disabled again once the choice has been taken.
    EXPECT_TRUE(wizard.whitePointAcceptEnabled());
    wizard.whitePointAccept();
    EXPECT_FALSE(wizard.whitePointAcceptEnabled());
    EXPECT_DOUBLE_EQ(wizard.state().currentMiddleSaturation(), 2.5);
}

}  // namespace
