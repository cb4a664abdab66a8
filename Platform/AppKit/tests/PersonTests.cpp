// Real windows on an X server, driven by a person's pointer and keys through XTest: a pop-up keeps the item chosen
// and gives its bound property the item's index, a modal run or sheet gives the window below its clicks back, a
// modal window takes the keys and gives them back, and the main menu is a menu bar of its own whose items and key
// equivalents a person can use.
#include "Person.h"

#include <QApplication>
#include <QDialog>
#include <QProcess>
#include <QTimer>

#include <gtest/gtest.h>

#include <string>

namespace {

class Model : public NSObject {
public:
    NSRef<NSObject> choice = NSNumber::numberWithInteger(0);
    const NSPropertyTable* propertyTable() const override
    {
        static NSPropertyTable table;
        static bool filled = (table.add("choice", [](NSObject* self) -> id { return static_cast<Model*>(self)->choice; },
                                        [](NSObject* self, id value) { static_cast<Model*>(self)->choice = value; }),
                              true);
        (void)filled;
        return &table;
    }
};

NSRef<NSWindow> shownWindow(NSRect frame, const char* title)
{
    NSRef<NSWindow> window = NSRef<NSWindow>::adopt(new NSWindow(frame, NSTitledWindowMask));
    window->setTitle(NSString::string(title));
    window->makeKeyAndOrderFront(nullptr);
    Person::waitUntilShown(window);
    return window;
}

NSButton* addButton(NSWindow* window, NSRect frame, const char* title, SEL action)
{
    auto* button = NSAutoreleased<NSButton>(frame);
    button->setTitle(NSString::string(title));
    button->setAction(std::move(action));
    window->contentView()->addSubview(button);
    return button;
}

class PersonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!Person::available())
            GTEST_SKIP() << "no X display with XTest";
        NSApplication::sharedApplication();
    }
};

struct PopUpCase {
    const char* name;
    bool byKeyboard;
    NSInteger from, to;
};

TEST_F(PersonTest, PopUpGivesItsBoundPropertyTheChosenIndexAndKeepsIt)
{
    const PopUpCase cases[] = {
        {"mouse", false, 0, 3},
        {"mouse back to the first item", false, 4, 0},
        {"keyboard: two steps down in the closed pop-up", true, 1, 3},
    };
    for (const PopUpCase& c : cases) {
        SCOPED_TRACE(c.name);
        NSRef<NSWindow> window = shownWindow(NSMakeRect(100, 300, 300, 100), "Pop-up");
        auto* popUp = NSAutoreleased<NSPopUpButton>(NSMakeRect(20, 40, 200, 26));
        for (const char* title : {"Composite", "S-Video", "Component", "SDI", "HDMI"})
            popUp->addItemWithTitle(NSString::string(title));
        window->contentView()->addSubview(popUp);
        NSRef<Model> model = NSRef<Model>::adopt(new Model);
        model->setValue(NSNumber::numberWithInteger(c.from), NSSTR("choice"));
        popUp->bind(NSSTR("value"), model, NSSTR("choice"), nullptr);
        ASSERT_EQ(popUp->indexOfSelectedItem(), c.from);
        int actions = 0;
        popUp->setAction([&](id) { ++actions; });
        Person::serve(200);

        if (c.byKeyboard) {
            Person::click(popUp);  // the list opens and the pop-up takes the keys
            Person::press("Escape");
            ASSERT_FALSE(Person::popUpListIsOpen(popUp));
            for (NSInteger step = c.from; step < c.to; ++step)
                Person::press("Down");
        } else {
            ASSERT_TRUE(Person::choosePopUpItem(popUp, c.to));
        }
        Person::serve(200);
        auto* stored = dynamic_cast<NSNumber*>(model->valueForKey(NSSTR("choice")));
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->integerValue(), c.to);
        EXPECT_EQ(popUp->indexOfSelectedItem(), c.to);
        EXPECT_EQ(actions, int(c.byKeyboard ? c.to - c.from : 1));
        popUp->unbind(NSSTR("value"));
        window->orderOut(nullptr);
    }
}

// After a modal window's run, and after a sheet, the window below takes clicks again.
TEST_F(PersonTest, WindowBelowTakesClicksAgainAfterAModalRunAndASheet)
{
    NSRef<NSWindow> below = shownWindow(NSMakeRect(60, 60, 300, 120), "Below");
    int presses = 0;
    NSButton* belowButton = addButton(below, NSMakeRect(20, 40, 140, 32), "Below", [&](id) { ++presses; });
    Person::serve(200);
    Person::click(belowButton);
    ASSERT_EQ(presses, 1);

    NSRef<NSWindow> options = NSRef<NSWindow>::adopt(new NSWindow(NSMakeRect(420, 300, 240, 100), NSTitledWindowMask));
    NSButton* ok = addButton(options, NSMakeRect(60, 30, 120, 32), "OK", [](id) { NSApp->stopModalWithCode(7); });
    QTimer::singleShot(500, [ok] { Person::click(ok); });
    EXPECT_EQ(NSApp->runModalForWindow(options), 7);
    options->orderOut(nullptr);
    Person::serve(200);
    Person::click(belowButton);
    EXPECT_EQ(presses, 2);

    NSRef<NSWindow> sheet = NSRef<NSWindow>::adopt(new NSWindow(NSMakeRect(0, 0, 200, 80), NSTitledWindowMask));
    NSWindow* owner = below;
    NSButton* done = addButton(sheet, NSMakeRect(40, 20, 120, 32), "Done", [owner, &sheet](id) {
        owner->endSheet(sheet, NSModalResponseOK);
    });
    below->beginSheet(sheet);
    Person::waitUntilShown(sheet);
    Person::click(belowButton);  // the sheet holds the window
    EXPECT_EQ(presses, 2);
    Person::click(done);
    Person::click(belowButton);
    EXPECT_EQ(presses, 3);
    below->orderOut(nullptr);
}

// The answer to a modal window, by a key alone: pressed once the window is up; a window the key did not reach is
// ended after a while, with no button clicked.
void answerByKey(const char* key)
{
    Person::whenReady([] { return QApplication::activeModalWidget() != nullptr; }, [key] {
        QWidget* modal = QApplication::activeModalWidget();
        Person::serve(300);
        Person::press(key);
        if (!Person::serveUntil([modal] { return !modal->isVisible(); }, 2000))
            qobject_cast<QDialog*>(modal)->done(QDialog::Rejected);
    });
}

// Each in a pool of its own: an alert left to the end of the process would go after Qt's application.
NSModalResponse runAlert(NSWindow*)
{
    NSAutoreleasePool pool;
    return NSAlert::alertWithMessageText(NSSTR("Dropped"), nullptr, NSSTR("Cancel"), nullptr, nullptr)->runModal();
}

NSModalResponse runAlertSheet(NSWindow* below)
{
    NSAutoreleasePool pool;
    NSModalResponse code = NSModalResponseStop;
    NSAlert::alertWithMessageText(NSSTR("Dropped"), nullptr, nullptr, nullptr, nullptr)
        ->beginSheetModalForWindow(below, [&code](NSModalResponse response) { code = response; });
    Person::serveUntil([&code] { return code != NSModalResponseStop; }, 5000);
    return code;
}

NSModalResponse runPanel(NSWindow*)
{
    NSAutoreleasePool pool;
    return NSSavePanel::savePanel()->runModal();
}

struct KeysCase {
    const char* name;
    NSModalResponse (*run)(NSWindow* below);
    const char* key;
    NSModalResponse answer;
};

// With no window manager, keys alone and the pointer away from every window: a modal window takes the keys as it
// opens, and the window below gets them back when it goes.
TEST_F(PersonTest, ModalWindowTakesTheKeysAndTheWindowBelowGetsThemBack)
{
    const KeysCase cases[] = {
        {"alert", runAlert, "Return", NSAlertDefaultReturn},
        {"alert's other button", runAlert, "Escape", NSAlertAlternateReturn},
        {"alert as a sheet", runAlertSheet, "Return", NSAlertDefaultReturn},
        {"save panel", runPanel, "Escape", NSFileHandlingPanelCancelButton},
    };
    for (const KeysCase& c : cases) {
        SCOPED_TRACE(c.name);
        NSRef<NSWindow> below = shownWindow(NSMakeRect(60, 300, 300, 100), "Below");
        auto* field = NSAutoreleased<NSTextField>(NSMakeRect(20, 40, 200, 24));
        field->setEditable(true);
        below->contentView()->addSubview(field);
        below->makeFirstResponder(field);
        Person::moveAway();
        Person::type("a");
        ASSERT_EQ(field->stringValue()->utf8(), "a");

        answerByKey(c.key);
        EXPECT_EQ(c.run(below), c.answer);
        Person::serve(300);
        Person::type("b");
        EXPECT_EQ(field->stringValue()->utf8(), "ab");
        below->orderOut(nullptr);
    }
}

// A program whose menus have no item with the command key's Q (the demo has no menus) still quits with it.
TEST_F(PersonTest, CommandQQuitsAProgramWithoutAQuitItem)
{
    QProcess demo;
    demo.start(HL40_SCRIPT_DEMO, QStringList());
    ASSERT_TRUE(demo.waitForStarted());
    Person::moveAway();
    // Pressed until the demo's window, which takes the keys as it opens, is up.
    bool ended = Person::serveUntil([&demo] {
        Person::press("q", true);
        return demo.waitForFinished(300) || demo.state() == QProcess::NotRunning;
    }, 20000);
    if (!ended)
        demo.kill();
    ASSERT_TRUE(ended);
    EXPECT_EQ(demo.exitCode(), 0);
    EXPECT_TRUE(demo.readAllStandardOutput().contains("terminating"));
}

class MenuDelegate : public NSApplicationDelegate {
public:
    std::function<void()> launched;
    bool terminated = false;
    void applicationWillFinishLaunching(NSApplication*) override
    {
        answerByKey("Return");
        runAlert(nullptr);  // as the player's alert of a launch
    }
    void applicationDidFinishLaunching(NSApplication*) override
    {
        QTimer::singleShot(0, [this] { launched(); });
    }
    void applicationWillTerminate(NSApplication*) override { terminated = true; }
};

NSMenu* addSubmenu(NSMenu* bar, const char* title)
{
    NSMenuItem* item = bar->addItemWithTitle(NSString::string(title), nullptr, nullptr);
    auto* menu = NSAutoreleased<NSMenu>(NSString::string(title));
    item->setSubmenu(menu);
    return menu;
}

// Last: the application runs and ends here.
TEST_F(PersonTest, MainMenuIsAMenuBarOfItsOwnWithKeyEquivalentsAndEndsWithQuit)
{
    NSRef<NSMenu> bar = NSRef<NSMenu>::adopt(new NSMenu(NSSTR("Main Menu")));
    NSMenu* application = addSubmenu(bar, "Demo");
    application->addItemWithTitle(NSSTR("Quit Demo"), [](id sender) { NSApp->terminate(sender); }, NSSTR("q"));
    NSMenu* file = addSubmenu(bar, "File");
    int opened = 0, outPoints = 0;
    NSMenuItem* open = file->addItemWithTitle(NSSTR("Open…"), [&](id) { ++opened; }, NSSTR("o"));
    NSMenu* controls = addSubmenu(bar, "Controls");
    controls->addItemWithTitle(NSSTR("Set Out Point"), [&](id) { ++outPoints; }, NSSTR("o"));
    NSApp->setMainMenu(bar);
    EXPECT_EQ(Person::menuBarWindowTitle(), "");  // drawn once the program has launched

    MenuDelegate delegate;
    delegate.launched = [&] {
        // No window of the program is open: the bar is on screen in its own.
        EXPECT_EQ(Person::menuBarWindowTitle(), "Demo");
        Person::serve(300);
        // Control stands for the command key, and the bar has the keys after the launch's alert, unclicked.
        Person::moveAway();
        // The first item with the key takes it.
        Person::press("o", true);
        EXPECT_EQ(opened, 1);
        EXPECT_EQ(outPoints, 0);
        EXPECT_TRUE(Person::chooseMenuItem("File", "Open…"));
        EXPECT_EQ(opened, 2);
        // A changed item is drawn as it now is.
        open->setTitle(NSSTR("Open Another…"));
        Person::serve(100);
        EXPECT_TRUE(Person::chooseMenuItem("File", "Open Another…"));
        EXPECT_EQ(opened, 3);
        open->setEnabled(false);
        Person::serve(100);
        EXPECT_FALSE(Person::chooseMenuItem("File", "Open Another…"));
        Person::press("Escape");
        EXPECT_TRUE(Person::chooseMenuItem("Controls", "Set Out Point"));
        EXPECT_EQ(outPoints, 1);
        EXPECT_TRUE(Person::chooseMenuItem("Demo", "Quit Demo"));
    };
    NSApp->setDelegate(&delegate);
    NSApp->run();
    EXPECT_TRUE(delegate.terminated);
    EXPECT_EQ(opened, 3);
    NSApp->setDelegate(nullptr);
}

}  // namespace
