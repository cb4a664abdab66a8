// The utility's window on an X server, used with a person's keys (XTest): Return on the page that says "Press
// Start" starts, and Tab from the chroma slider reaches Chroma's Reset, which a space bar press then presses.
#include "WindowFixture.h"

#include "Person.h"

namespace {

class PersonWindowTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        if (!Person::available())
            GTEST_SKIP() << "no X display with XTest";
        ASSERT_TRUE(Person::waitUntilShown(controller->mainWindow()));
        // Made key once on screen: with no window manager to give it the keys, the first window of the display
        // does not get them from its activation before it was mapped.
        controller->mainWindow()->makeKeyAndOrderFront(nullptr);
        Person::moveAway();
    }
    std::string focusedTitle() const
    {
        auto* button = dynamic_cast<NSButton*>(controller->mainWindow()->firstResponder());
        return button ? button->title()->utf8() : std::string();
    }
};

TEST_F(PersonWindowTest, ReturnOnTheWelcomePageStarts)
{
    ASSERT_EQ(controller->wizard()->currentStep(), CalibrationStep::Introduction);
    EXPECT_EQ(focusedTitle(), "Start");
    Person::press("Return");
    EXPECT_EQ(controller->wizard()->currentStep(), CalibrationStep::SetupInformation);
}

TEST_F(PersonWindowTest, TabFromTheChromaSliderReachesItsReset)
{
    goToChromaHue(false);
    CalibrationWizard* wizard = controller->wizard();
    auto* chroma = dynamic_cast<CustomSlider*>(controller->mainWindow()->firstResponder());
    ASSERT_TRUE(chroma) << "the chroma slider has the keys";
    const int start = wizard->sliderValue(CalibrationSlider::Chroma);
    Person::press("Right");
    ASSERT_NE(wizard->sliderValue(CalibrationSlider::Chroma), start) << "the arrow key did not reach the slider";
    Person::press("Tab");
    EXPECT_EQ(focusedTitle(), "Reset");
    Person::press("space");
    EXPECT_EQ(wizard->sliderValue(CalibrationSlider::Chroma), start) << "the focused Reset was not Chroma's";
    Person::pressWithShift("Tab");
    EXPECT_EQ(controller->mainWindow()->firstResponder(), chroma);
}

}  // namespace
