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

}  // namespace
