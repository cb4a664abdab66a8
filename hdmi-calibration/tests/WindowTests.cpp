// The window on the emulated box, offscreen: the step views and their indicators, the ring of the chosen
// white-point button, the sliders' key loop and the sheet. With HL40_SCREENSHOTS set, each view is also written
// there as a PNG to look at.
#include "ApplicationController.h"

#include "TemporaryPreferencesRoot.h"

#include <Hl40Testing/MachineTest.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

class WindowTest : public Hl40Testing::MachineTest {
protected:
    std::string boxes() const override { return "standard"; }
    void SetUp() override
    {
        MachineTest::SetUp();
        NSApplication::sharedApplication();
        controller = new ApplicationController;
        controller->applicationDidFinishLaunching(NSApp);
        runFor(0.1);
    }
    void TearDown() override
    {
        controller->mainWindow()->orderOut(nullptr);
        controller->release();
        runFor(0.1);
        MachineTest::TearDown();
    }

    void runFor(double seconds)
    {
        CFRunLoopTimerContext context{};
        CFRunLoopTimerRef timer = CFRunLoopTimerCreate(
            nullptr, CFAbsoluteTimeGetCurrent() + seconds, 0, 0, 0,
            [](CFRunLoopTimerRef, void*) { NSApp->stop(nullptr); }, &context);
        CFRunLoopAddTimer(CFRunLoopGetMain(), timer, kCFRunLoopCommonModes);
        NSApp->run();
        CFRunLoopTimerInvalidate(timer);
        CFRelease(timer);
    }

    // The window's content as drawn, written to HL40_SCREENSHOTS/<name>.png when that is set.
    NSBitmapImageRep* picture(const char* name)
    {
        NSView* content = controller->mainWindow()->contentView();
        NSBitmapImageRep* rep = content->bitmapImageRepForCachingDisplayInRect(content->bounds());
        content->cacheDisplayInRect(content->bounds(), rep);
        if (const char* folder = getenv("HL40_SCREENSHOTS")) {
            NSData* png = rep->representationUsingType(NSPNGFileType, nullptr);
            png->writeToFile(NSString::stringWithFormat("%s/%s.png", folder, name), true);
        }
        return rep;
    }

    // Whether the pixel at (x, y), y counted from the window's bottom, has the focus ring's colour.
    bool isFocusColour(NSBitmapImageRep* rep, int x, int y)
    {
        NSUInteger pixel[4];
        rep->getPixel(pixel, x, rep->pixelsHigh() - 1 - y);
        NSColor* focus = NSColor::keyboardFocusIndicatorColor();
        const CGFloat r = focus->redComponent(), g = focus->greenComponent(), b = focus->blueComponent();
        auto near = [](NSUInteger v, CGFloat c) { return std::abs(int(v) - int(c * 255)) <= 2; };
        return near(pixel[0], r) && near(pixel[1], g) && near(pixel[2], b);
    }

    // The texts of the text fields under the view.
    static void collectTexts(NSView* view, std::vector<std::string>& texts)
    {
        if (auto* field = dynamic_cast<NSTextField*>(view))
            texts.push_back(field->stringValue()->utf8());
        NSArray* subviews = view->subviews();
        for (NSUInteger i = 0; i < subviews->count(); ++i)
            collectTexts(static_cast<NSView*>(subviews->objectAtIndex(i)), texts);
    }

    TemporaryPreferencesRoot root;
    ApplicationController* controller = nullptr;
};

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

TEST_F(WindowTest, SlidersOfAViewFollowOneAnotherByUpDownAndTabAndTabLeavesThem)
{
    CalibrationWizard* wizard = controller->wizard();
    wizard->startCalibration();
    while (wizard->currentStep() != CalibrationStep::ChromaHue)
        wizard->continueToNextStep();
    wizard->showChromaHueScaled();
    runFor(0.05);
    picture("chroma-hue-scaled");
    NSWindow* window = controller->mainWindow();
    auto* first = dynamic_cast<CustomSlider*>(window->firstResponder());
    ASSERT_TRUE(first) << "the chroma slider has the focus";
    auto key = [&](const char* characters) {
        NSEvent::Fields fields;
        fields.type = NSKeyDown;
        fields.window = window;
        fields.characters = characters;
        window->sendEvent(NSAutoreleased<NSEvent>(fields));
    };
    key("\xEF\x9C\x81");  // down arrow
    NSResponder* second = window->firstResponder();
    EXPECT_NE(second, first);
    EXPECT_TRUE(dynamic_cast<CustomSlider*>(second));
    key("\xEF\x9C\x80");  // up arrow
    EXPECT_EQ(window->firstResponder(), first);
    key("\t");
    EXPECT_EQ(window->firstResponder(), second);
    key("\x19");  // back-tab
    key("\x19");  // before the first slider: on to the window's other controls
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
