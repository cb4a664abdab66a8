// The pane in a real window on an X server, its pop-ups chosen by a person's pointer and keys: the choice is
// sent to the box, stored in the box's domain and shown again when the pane is opened anew.
#include "PaneFixture.h"

#include "HL40Pref.h"
#include "Person.h"

namespace {

// The pop-up of a tab whose items start with these titles.
NSPopUpButton* popUpStartingWith(NSView* view, const char* first, const char* second)
{
    if (auto* popUp = dynamic_cast<NSPopUpButton*>(view); popUp && popUp->numberOfItems() > 1 &&
        popUp->itemAtIndex(0)->title()->utf8() == first && popUp->itemAtIndex(1)->title()->utf8() == second)
        return popUp;
    NSArray* subviews = view->subviews();
    for (NSUInteger i = 0; i < subviews->count(); ++i) {
        if (NSPopUpButton* found = popUpStartingWith(static_cast<NSView*>(subviews->objectAtIndex(i)), first, second))
            return found;
    }
    return nullptr;
}

// Whether the view is `ancestor` or lies inside it.
bool isInside(NSResponder* responder, NSView* ancestor)
{
    for (auto* view = dynamic_cast<NSView*>(responder); view; view = view->superview()) {
        if (view == ancestor)
            return true;
    }
    return false;
}

class PanePersonTest : public PaneFixture {
protected:
    void SetUp() override
    {
        PaneFixture::SetUp();
        if (!Person::available())
            GTEST_SKIP() << "no X display with XTest";
    }
    void TearDown() override
    {
        closeWindow();
        PaneFixture::TearDown();
    }
    // The pane in a window of its own, on its inputs tab.
    void openWindow()
    {
        openPane();
        window = NSRef<NSWindow>::adopt(new NSWindow(NSMakeRect(40, 40, 700, 520), NSTitledWindowMask));
        window->setContentView(pane->mainView());
        window->makeKeyAndOrderFront(nullptr);
        ASSERT_TRUE(Person::waitUntilShown(window));
        NSTabView* tabs = pane->tabView();
        for (NSInteger i = 0; i < tabs->numberOfTabViewItems(); ++i) {
            if (tabs->tabViewItemAtIndex(i)->label()->utf8() == "A/V Input")
                tabs->selectTabViewItemAtIndex(i);
        }
        Person::serve(300);
        inputs = tabs->selectedTabViewItem()->view();
    }
    void closeWindow()
    {
        if (window)
            window->orderOut(nullptr);
        window = nullptr;
        closePane();
    }

    NSRef<NSWindow> window;
    NSView* inputs = nullptr;
};

struct PaneChoice {
    const char* name;
    const char* first;  // the pop-up's first two items
    const char* second;
    NSInteger index;
    bool byKeyboard;
    const char* key;  // what the video_input section stores
};

TEST_F(PanePersonTest, ChoicesReachTheBoxAreStoredAndShowAgain)
{
    const PaneChoice choices[] = {
        {"video input SDI, by mouse", "Composite", "S-Video (Y/C)", 3, false, "source"},
        {"aspect ratio conversion Crop, by keyboard", "None", "Letterbox", 2, true, "aspect_ratio_conversion_method"},
    };
    for (const PaneChoice& c : choices) {
        SCOPED_TRACE(c.name);
        openWindow();
        NSPopUpButton* popUp = popUpStartingWith(inputs, c.first, c.second);
        ASSERT_TRUE(popUp);
        ASSERT_EQ(popUp->indexOfSelectedItem(), 0);
        const bool source = std::string(c.key) == "source";
        if (source) {
            ASSERT_EQ(box().peekRegister(125) & 3, 0u) << "composite at first";
        }
        if (c.byKeyboard) {
            Person::click(popUp);
            Person::press("Escape");
            for (NSInteger step = 0; step < c.index; ++step)
                Person::press("Down");
        } else {
            ASSERT_TRUE(Person::choosePopUpItem(popUp, c.index));
        }
        Person::serve(300);
        EXPECT_EQ(popUp->indexOfSelectedItem(), c.index);
        EXPECT_EQ(stored("video_input", c.key), c.index);
        EXPECT_EQ(storedAsPythonReadsIt("video_input", c.key), c.index);
        if (source) {
            // The input selection register's digital input: 1 is SDI.
            EXPECT_EQ(box().peekRegister(125) & 3, 1u) << "the box's input path";
        }

        closeWindow();
        openWindow();
        popUp = popUpStartingWith(inputs, c.first, c.second);
        ASSERT_TRUE(popUp);
        EXPECT_EQ(popUp->indexOfSelectedItem(), c.index) << "shown again when the pane opens anew";
        closeWindow();
    }
}

// Tab reaches the tab bar, whose arrow keys turn the pages; Tab goes on into the page shown; from there Ctrl+Tab,
// Ctrl+PageUp and Ctrl+PageDown turn them, the bar then having the keys, and back-tab leaves it for the controls
// above.
TEST_F(PanePersonTest, PagesTurnByControlTabAndByTheTabBarsArrowKeys)
{
    openWindow();
    NSTabView* tabs = pane->tabView();
    const NSInteger count = tabs->numberOfTabViewItems(), start = tabs->indexOfTabViewItem(tabs->selectedTabViewItem());
    ASSERT_GE(count, 3);
    auto page = [tabs] { return tabs->indexOfTabViewItem(tabs->selectedTabViewItem()); };
    auto focused = [this] { return window->firstResponder(); };
    Person::moveAway();
    for (int i = 0; i < 4 && focused() != tabs; ++i)
        Person::press("Tab");
    ASSERT_EQ(focused(), tabs) << "Tab did not reach the tab bar";
    Person::press("Right");
    EXPECT_EQ(page(), (start + 1) % count);
    Person::press("Left");
    EXPECT_EQ(page(), start);
    Person::press("Tab");
    EXPECT_TRUE(isInside(focused(), tabs->selectedTabViewItem()->view())) << "Tab went past the page shown";
    Person::press("Tab", true);
    EXPECT_EQ(page(), (start + 1) % count);
    EXPECT_EQ(focused(), tabs);
    Person::press("Page_Up", true);
    EXPECT_EQ(page(), start);
    Person::press("Page_Down", true);
    EXPECT_EQ(page(), (start + 1) % count);
    Person::pressWithShift("Tab");
    EXPECT_FALSE(isInside(focused(), tabs)) << "back-tab stayed in the tab view";
    EXPECT_NE(dynamic_cast<NSView*>(focused()), nullptr) << "back-tab left the keys nowhere";
    closeWindow();
}

}  // namespace
