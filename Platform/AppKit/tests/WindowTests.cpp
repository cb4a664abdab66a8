// Windows: key and main status told to delegates, sheets, levels, the content's aspect ratio, cursor hiding.
#include "AppKitTestSupport.h"
#include "WindowWidget.h"

#include <AppKit/NSCursor.h>
#include <AppKit/NSWindow.h>

#include <QGuiApplication>
#include <QResizeEvent>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Writes each change of status into a log owned by the test and held by reference, so the log must
// outlive the delegate. With two delegates sharing one log, the order of events between their
// windows can be checked, not just the order within each. Closing is refused until allowClose is
// set.
class RecordingDelegate : public NSWindowDelegate {
public:
    explicit RecordingDelegate(std::string name, std::vector<std::string>& log) : m_name(std::move(name)), m_log(log) {}
    void windowDidBecomeKey(NSWindow*) override { m_log.push_back(m_name + " key"); }
    void windowDidResignKey(NSWindow*) override { m_log.push_back(m_name + " resign key"); }
    void windowDidBecomeMain(NSWindow*) override { m_log.push_back(m_name + " main"); }
    void windowDidResignMain(NSWindow*) override { m_log.push_back(m_name + " resign main"); }
    bool windowShouldClose(NSWindow*) override { return allowClose; }
    bool allowClose = false;

private:
    std::string m_name;
    std::vector<std::string>& m_log;
};

TEST(Windows, KeyAndMainMoveBetweenWindowsAndARefusedCloseKeepsTheWindow)
{
    NSApplication* app = AppKitTest::application();
    std::vector<std::string> log;
    RecordingDelegate firstDelegate("first", log), secondDelegate("second", log);
    NSRef<NSWindow> first = NSRef<NSWindow>::adopt(new NSWindow(NSMakeRect(0, 0, 100, 100), NSTitledWindowMask));
    NSRef<NSWindow> second = NSRef<NSWindow>::adopt(new NSWindow(NSMakeRect(0, 0, 100, 100), NSTitledWindowMask));
    first->setDelegate(&firstDelegate);
    second->setDelegate(&secondDelegate);
    first->makeKeyAndOrderFront(nullptr);
    second->makeKeyAndOrderFront(nullptr);
    EXPECT_EQ(app->keyWindow(), second.get());
    EXPECT_TRUE(second->isMainWindow());
    // The delegate still refuses, so the window stays and the log gains nothing: no resign entry
    // appears for this attempt.
    second->performClose(nullptr);
    EXPECT_TRUE(second->isVisible());
    secondDelegate.allowClose = true;
    second->performClose(nullptr);
    EXPECT_FALSE(second->isVisible());
    // The first window is still on screen, but key status does not fall back to it; the log ends
    // with the second window's resignations.
    EXPECT_FALSE(app->keyWindow());
    // Making the second window key moves one status at a time: the first gives up key before the
    // second takes it, and then the same happens with main.
    EXPECT_EQ(log, (std::vector<std::string>{"first key", "first main", "first resign key", "second key",
                                             "first resign main", "second main", "second resign key",
                                             "second resign main"}));
    // The delegates are locals of this test; they are detached first, so ordering the window out
    // reports to neither.
    first->setDelegate(nullptr);
    second->setDelegate(nullptr);
    first->orderOut(nullptr);
}

TEST(Windows, ASheetIsWindowModalOnItsWindowAndItsEndTellsTheHandler)
{
    AppKitTest::application();
    NSRef<NSWindow> window = NSRef<NSWindow>::adopt(new NSWindow(NSMakeRect(0, 0, 300, 200), NSTitledWindowMask));
    NSRef<NSWindow> sheet = NSRef<NSWindow>::adopt(new NSWindow(NSMakeRect(0, 0, 200, 100), NSTitledWindowMask));
    window->makeKeyAndOrderFront(nullptr);
    std::vector<NSModalResponse> codes;
    // The call returns with the sheet up, and the code arrives later through the handler. Nothing
    // may reach it until the right sheet is ended.
    window->beginSheet(sheet.get(), [&](NSModalResponse code) { codes.push_back(code); });
    EXPECT_EQ(window->attachedSheet(), sheet.get());
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->widget()->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->widget()->parentWidget(), window->widget());
    window->beginSheet(window.get());  // one sheet at a time
    window->endSheet(window.get());    // not its sheet: nothing
    EXPECT_TRUE(codes.empty());
    window->endSheet(sheet.get(), NSModalResponseOK);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_FALSE(window->attachedSheet());
    // A Qt parent deletes its child widgets, so an ended sheet must be detached or its widget
    // would go with the window's.
    EXPECT_FALSE(sheet->widget()->parentWidget());
    // Exactly one code: neither the refused second sheet nor the mismatched end above may have
    // called the handler.
    EXPECT_EQ(codes, std::vector<NSModalResponse>{NSModalResponseOK});
    window->orderOut(nullptr);
}

TEST(Windows, LevelsAboveNormalStayOnTopAndTheAspectRatioHoldsOnResize)
{
    AppKitTest::application();
    NSRef<NSWindow> window = NSRef<NSWindow>::adopt(new NSWindow(NSMakeRect(0, 0, 320, 180), NSTitledWindowMask));
    window->setLevel(NSPopUpMenuWindowLevel);
    EXPECT_TRUE(window->widget()->windowFlags() & Qt::WindowStaysOnTopHint);
    window->setLevel(NSNormalWindowLevel);
    EXPECT_FALSE(window->widget()->windowFlags() & Qt::WindowStaysOnTopHint);
    window->setContentAspectRatio(NSMakeSize(16, 9));
    // The new width decides and the height follows: 640 * 9 / 16 = 360, in place of the 200 asked
    // for.
    window->widget()->resize(640, 200);  // a person drags the width
    // Qt holds back the resize event of a widget that is not shown, and this window never is, so
    // the event is sent by hand.
    QResizeEvent resize(QSize(640, 200), QSize(320, 180));
    QCoreApplication::sendEvent(window->widget(), &resize);
    EXPECT_EQ(window->widget()->height(), 360);
    EXPECT_EQ(NSWidth(window->contentView()->frame()), 640);
}

// Hides are counted: after two hides and one unhide one is still outstanding, so the cursor stays
// blank until the second unhide.
TEST(Windows, CursorHidesUntilEveryHideIsUndone)
{
    AppKitTest::application();
    NSCursor::hide();
    NSCursor::hide();
    NSCursor::unhide();
    // A fatal check, because the next line dereferences the pointer, which is null when no
    // override cursor is set.
    ASSERT_TRUE(QGuiApplication::overrideCursor());
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BlankCursor);
    NSCursor::unhide();
    EXPECT_FALSE(QGuiApplication::overrideCursor());
    NSCursor::unhide();  // one too many changes nothing
    EXPECT_FALSE(QGuiApplication::overrideCursor());
}

}  // namespace
