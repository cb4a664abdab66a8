// The window on the emulated box, offscreen: the step views and their indicators, the ring of the chosen
// white-point button, the keys' way through a page's sliders and buttons, and the sheet. With HL40_SCREENSHOTS set,
// each view is also written there as a PNG to look at.
#include "WindowFixture.h"

#include <algorithm>

namespace {

TEST_F(WindowTest, StepsShowTheirViewsAndTheChosenWhitePointHasItsRing)
{
    CalibrationWizard* wizard = controller->wizard();
    ASSERT_EQ(wizard->currentStep(), CalibrationStep::Introduction) << "the start-up check passed";
    picture("introduction");
    wizard->startCalibration();
    wizard->continueToNextStep();
    picture("video-output");
    wizard->continueToNextStep();
    runFor(0.05);
    NSBitmapImageRep* whitePoint = picture("white-point");
    // The neutral button's left edge is at 140 in its view, the view at (220, 60) in the window; the ring is 4
    // wide outside the button.
    EXPECT_TRUE(isFocusColour(whitePoint, 220 + 140 - 2, 60 + 250 + 15));
    EXPECT_FALSE(isFocusColour(whitePoint, 220 + 10 - 2, 60 + 250 + 15)) << "the yellow one is not chosen";
    wizard->continueToNextStep();
    runFor(0.05);
    picture("black-level");
}

// Down and Tab go from each slider to its Reset and on in reading order, up and back-tab back; past the page's
// controls the keys go on to the window's.
TEST_F(WindowTest, TheKeysGoFromEachSliderToItsResetAndOnThroughTheWindow)
{
    CalibrationWizard* wizard = controller->wizard();
    goToChromaHue(true);
    picture("chroma-hue-scaled");
    NSWindow* window = controller->mainWindow();
    auto* chroma = dynamic_cast<CustomSlider*>(window->firstResponder());
    ASSERT_TRUE(chroma) << "the chroma slider has the focus";
    auto key = [&](const char* characters) {
        NSEvent::Fields fields;
        fields.type = NSKeyDown;
        fields.window = window;
        fields.characters = characters;
        window->sendEvent(NSAutoreleased<NSEvent>(fields));
    };
    auto title = [&] {
        auto* button = dynamic_cast<NSButton*>(window->firstResponder());
        return button ? button->title()->utf8() : std::string();
    };
    key("\xEF\x9C\x81");  // down arrow
    EXPECT_EQ(title(), "Reset");
    key("\t");
    auto* hue = dynamic_cast<CustomSlider*>(window->firstResponder());
    EXPECT_TRUE(hue && hue != chroma);
    key("\xEF\x9C\x80");  // up arrow
    EXPECT_EQ(title(), "Reset");
    key("\x19");  // back-tab
    EXPECT_EQ(window->firstResponder(), chroma);
    key("\x19");  // before the page's first control: on to the window's
    EXPECT_FALSE(dynamic_cast<CustomSlider*>(window->firstResponder()));
    EXPECT_EQ(wizard->sliderValue(CalibrationSlider::Chroma), 500) << "keys moved focus, not the value";
    // Chroma and hue show as numbers are written.
    std::vector<std::string> texts;
    collectTexts(window->contentView(), texts);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "50"), texts.end());
    EXPECT_EQ(std::find(texts.begin(), texts.end(), "50.000000"), texts.end());
}

TEST_F(WindowTest, TheBlueOnlyFilterSheetOpensOnTheWindowAndCloses)
{
    controller->showBlueOnlyFilterTest(nullptr);
    ASSERT_TRUE(controller->mainWindow()->attachedSheet());
    EXPECT_TRUE(controller->mainWindow()->attachedSheet()->isVisible());
    controller->closeBlueOnlyFilterTest(nullptr);
    EXPECT_FALSE(controller->mainWindow()->attachedSheet());
}

}  // namespace
