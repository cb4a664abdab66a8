// Real windows on an X server, driven by a person's pointer and keys through XTest: a pop-up keeps the item chosen
// and gives its bound property the item's index, a modal run or sheet gives the window below its clicks back, a
// modal window takes the keys and gives them back, and the main menu is a menu bar of its own whose items and key
// equivalents a person can use.
#include "Person.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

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
    // Through posix_spawn, not QProcess: the thread sanitizer ends a process with threads that forks and then
    // starts one, as QProcess's child does. The output goes to a file, read once the demo has ended.
    const char* outputPath = "appkit-person-demo.out";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    char* argv[] = {const_cast<char*>(HL40_SCRIPT_DEMO), nullptr};
    pid_t demo = -1;
    const int spawned = posix_spawn(&demo, HL40_SCRIPT_DEMO, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(spawned, 0);
    Person::moveAway();
    int status = 0;
    // Pressed until the demo's window, which takes the keys as it opens, is up.
    bool ended = Person::serveUntil([&] {
        Person::press("q", true);
        Person::serve(300);
        return waitpid(demo, &status, WNOHANG) == demo;
    }, 20000);
    if (!ended) {
        kill(demo, SIGKILL);
        waitpid(demo, &status, 0);
    }
    ASSERT_TRUE(ended);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::stringstream output;
    output << std::ifstream(outputPath).rdbuf();
    EXPECT_NE(output.str().find("terminating"), std::string::npos) << output.str();
}

enum class Shown { plain, panel, modal, sheet };

struct ReturnEscapeCase {
    const char* name;
    Shown shown;
    const char* key;
    const char* pressed;
};

// Return presses the default button and Escape the cancel button while the keys are in a text field, in each kind of
// window; a key no button has goes to the field.
TEST_F(PersonTest, ReturnAndEscapePressTheDefaultAndCancelButtonsInAnyWindow)
{
    const ReturnEscapeCase cases[] = {
        {"plain window, Return", Shown::plain, "Return", "OK"},
        {"plain window, Escape", Shown::plain, "Escape", "Cancel"},
        {"plain window, keypad Enter", Shown::plain, "KP_Enter", "OK"},
        {"panel, Return", Shown::panel, "Return", "OK"},
        {"panel, Escape", Shown::panel, "Escape", "Cancel"},
        {"modal run, Return", Shown::modal, "Return", "OK"},
        {"modal run, Escape", Shown::modal, "Escape", "Cancel"},
        {"sheet, Return", Shown::sheet, "Return", "OK"},
        {"sheet, Escape", Shown::sheet, "Escape", "Cancel"},
    };
    for (const ReturnEscapeCase& c : cases) {
        SCOPED_TRACE(c.name);
        NSRef<NSWindow> below = shownWindow(NSMakeRect(60, 400, 400, 140), "Below");
        NSRef<NSWindow> window = NSRef<NSWindow>::adopt(
            c.shown == Shown::panel ? new NSPanel(NSMakeRect(120, 200, 320, 120), NSTitledWindowMask)
                                    : new NSWindow(NSMakeRect(120, 200, 320, 120), NSTitledWindowMask));
        window->setTitle(NSSTR("Keys"));
        auto* field = NSAutoreleased<NSTextField>(NSMakeRect(20, 70, 280, 24));
        field->setEditable(true);
        window->contentView()->addSubview(field);
        std::string pressed;
        auto end = [&, c](const char* title) {
            pressed = title;
            if (c.shown == Shown::modal)
                NSApp->stopModalWithCode(NSModalResponseOK);
            else if (c.shown == Shown::sheet)
                below->endSheet(window);
        };
        NSButton* ok = addButton(window, NSMakeRect(200, 16, 100, 30), "OK", [&](id) { end("OK"); });
        ok->setKeyEquivalent(NSSTR("\r"));
        NSButton* cancel = addButton(window, NSMakeRect(90, 16, 100, 30), "Cancel", [&](id) { end("Cancel"); });
        cancel->setKeyEquivalent(NSSTR("\x1b"));
        window->setInitialFirstResponder(field);
        Person::moveAway();

        auto answer = [&] {
            Person::serve(200);
            Person::type("x");
            Person::press(c.key);
        };
        if (c.shown == Shown::modal) {
            Person::whenReady([&window] { return window->isKeyWindow(); }, answer);
            NSApp->runModalForWindow(window);
            window->orderOut(nullptr);
        } else {
            if (c.shown == Shown::sheet)
                below->beginSheet(window);
            else
                window->makeKeyAndOrderFront(nullptr);
            Person::waitUntilShown(window);
            answer();
            Person::serveUntil([&pressed] { return !pressed.empty(); }, 2000);
            if (c.shown == Shown::sheet && below->attachedSheet())
                below->endSheet(window);
            window->orderOut(nullptr);
        }
        EXPECT_EQ(pressed, c.pressed);
        EXPECT_EQ(field->stringValue()->utf8(), "x");
        below->orderOut(nullptr);
    }
}

// A disabled or hidden button takes no key, and a button whose key is another takes none either: the key goes to the
// view with the keys.
TEST_F(PersonTest, KeyEquivalentsOfDisabledAndHiddenButtonsAreLeftAlone)
{
    NSRef<NSWindow> window = shownWindow(NSMakeRect(120, 200, 320, 120), "Keys");
    int presses = 0;
    NSButton* disabled = addButton(window, NSMakeRect(200, 16, 100, 30), "OK", [&](id) { ++presses; });
    disabled->setKeyEquivalent(NSSTR("\r"));
    disabled->setEnabled(false);
    NSButton* hidden = addButton(window, NSMakeRect(90, 16, 100, 30), "Cancel", [&](id) { ++presses; });
    hidden->setKeyEquivalent(NSSTR("\x1b"));
    hidden->setHidden(true);
    Person::moveAway();
    Person::serve(200);
    Person::press("Return");
    Person::press("Escape");
    EXPECT_EQ(presses, 0);
    disabled->setEnabled(true);
    hidden->setHidden(false);
    Person::press("Return");
    Person::press("Escape");
    EXPECT_EQ(presses, 2);
    window->orderOut(nullptr);
}

// Tab walks the window's controls, a drawn slider among Qt's own, in reading order (not the order they were made in)
// and round from the last to the first; back-tab walks back; a key-view loop, where one is set, is followed instead.
TEST_F(PersonTest, TabWalksTheControlsOfAWindowWithADrawnSlider)
{
    NSRef<NSWindow> window = shownWindow(NSMakeRect(120, 200, 360, 160), "Tab");
    NSButton* button = addButton(window, NSMakeRect(240, 16, 100, 30), "OK", [](id) {});
    auto* slider = NSAutoreleased<NSSlider>(NSMakeRect(20, 70, 320, 22));
    window->contentView()->addSubview(slider);
    auto* field = NSAutoreleased<NSTextField>(NSMakeRect(20, 116, 200, 24));
    field->setEditable(true);
    window->contentView()->addSubview(field);
    auto* label = NSTextField::labelWithString(NSSTR("Gain"));  // takes no keys
    label->setFrame(NSMakeRect(240, 116, 100, 24));
    window->contentView()->addSubview(label);
    Person::moveAway();
    Person::serve(200);
    auto focused = [&window]() -> NSResponder* { return window->firstResponder(); };

    Person::press("Tab");  // nothing had the keys: the first in reading order takes them
    EXPECT_EQ(focused(), field);
    Person::press("Tab");
    EXPECT_EQ(focused(), slider);
    Person::press("Right");  // the slider has the keys, not only the look of them
    EXPECT_GT(slider->doubleValue(), 0);
    Person::press("Tab");
    EXPECT_EQ(focused(), button);
    Person::press("Tab");
    EXPECT_EQ(focused(), field);
    Person::pressWithShift("Tab");
    EXPECT_EQ(focused(), button);
    Person::pressWithShift("Tab");
    EXPECT_EQ(focused(), slider);

    button->setNextKeyView(field);
    field->setNextKeyView(button);
    Person::click(button);  // a click leaves the keys where they were
    EXPECT_EQ(focused(), slider);
    window->makeFirstResponder(button);
    Person::press("Tab");
    EXPECT_EQ(focused(), field);
    Person::press("Tab");
    EXPECT_EQ(focused(), button);
    window->orderOut(nullptr);
}

// A tab view's bar is a key view between the controls above it and its page's: the arrow keys choose the page
// there, and Ctrl+Tab, Ctrl+PageDown and Ctrl+PageUp choose it from anywhere in the window, round from the last to
// the first, the bar then having the keys. Only the page in front offers Return to its default button.
TEST_F(PersonTest, ATabViewsBarTakesTheKeysAndControlTabTurnsItsPages)
{
    NSRef<NSWindow> window = shownWindow(NSMakeRect(120, 100, 400, 300), "Tabs");
    NSButton* above = addButton(window, NSMakeRect(20, 250, 100, 30), "Above", [](id) {});
    auto* tabs = NSAutoreleased<NSTabView>(NSMakeRect(10, 10, 380, 230));
    window->contentView()->addSubview(tabs);
    std::vector<NSButton*> buttons;
    int pressed = -1;
    for (int i = 0; i < 3; ++i) {
        auto* page = NSAutoreleased<NSView>(NSMakeRect(0, 0, 360, 180));
        auto* button = NSAutoreleased<NSButton>(NSMakeRect(20, 20, 120, 30));
        button->setTitle(NSString::stringWithFormat("Press %d", i));
        button->setKeyEquivalent(NSSTR("\r"));
        button->setAction([&pressed, i](id) { pressed = i; });
        page->addSubview(button);
        auto* item = NSAutoreleased<NSTabViewItem>();
        item->setLabel(NSString::stringWithFormat("Page %d", i));
        item->setView(page);
        tabs->addTabViewItem(item);
        buttons.push_back(button);
    }
    Person::moveAway();
    Person::serve(200);
    auto focused = [&window]() -> NSResponder* { return window->firstResponder(); };
    auto page = [tabs] { return tabs->indexOfTabViewItem(tabs->selectedTabViewItem()); };

    Person::press("Tab");
    EXPECT_EQ(focused(), above);
    Person::press("Tab");
    EXPECT_EQ(focused(), tabs);
    Person::press("Right");
    EXPECT_EQ(page(), 1);
    Person::press("Tab");
    EXPECT_EQ(focused(), buttons[1]);
    Person::press("Tab", true);
    EXPECT_EQ(page(), 2);
    EXPECT_EQ(focused(), tabs);
    Person::press("Left");
    EXPECT_EQ(page(), 1);
    Person::press("Page_Down", true);
    EXPECT_EQ(page(), 2);
    Person::press("Page_Down", true);
    EXPECT_EQ(page(), 0);
    Person::press("Page_Up", true);
    EXPECT_EQ(page(), 2);
    Person::press("Return");
    EXPECT_EQ(pressed, 2);
    Person::pressWithShift("Tab");
    EXPECT_EQ(focused(), above);
    window->orderOut(nullptr);
}

// A click on the window a sheet is on leaves the keys with the sheet.
TEST_F(PersonTest, SheetKeepsTheKeysWhenItsWindowIsClicked)
{
    NSRef<NSWindow> below = shownWindow(NSMakeRect(60, 300, 400, 200), "Below");
    NSButton* belowButton = addButton(below, NSMakeRect(20, 20, 140, 32), "Below", [](id) {});
    NSRef<NSWindow> sheet = NSRef<NSWindow>::adopt(new NSWindow(NSMakeRect(0, 0, 300, 100), NSTitledWindowMask));
    auto* field = NSAutoreleased<NSTextField>(NSMakeRect(20, 50, 260, 24));
    field->setEditable(true);
    sheet->contentView()->addSubview(field);
    sheet->setInitialFirstResponder(field);
    below->beginSheet(sheet);
    Person::waitUntilShown(sheet);
    Person::serve(200);
    Person::type("a");
    Person::click(belowButton);
    Person::moveAway();
    Person::serve(200);
    Person::type("b");
    EXPECT_EQ(field->stringValue()->utf8(), "ab");
    below->endSheet(sheet);
    below->orderOut(nullptr);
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
