// Synthetic mouse, scroll and key input through Qt reaching the right responder; the key-view loop.
#include "AppKitTestSupport.h"
#include "WindowWidget.h"

#include <AppKit/NSSlider.h>
#include <AppKit/NSWindow.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A view that records what reaches it, named so the log says which view got what.
class RecordingView : public NSView {
public:
    RecordingView(NSRect frame, std::string name, std::vector<std::string>& log)
        : NSView(frame), m_name(std::move(name)), m_log(log)
    {
    }
    bool acceptsFirstResponder() override { return true; }
    void mouseDown(NSEvent* e) override { record("down", e); }
    void mouseDragged(NSEvent* e) override { record("drag", e); }
    void mouseUp(NSEvent* e) override { record("up", e); }
    void scrollWheel(NSEvent* e) override { m_log.push_back(m_name + " scroll " + std::to_string(int(e->deltaY()))); }
    void keyDown(NSEvent* e) override { interpretKeyEvents(NSArray::arrayWithObjects({e})); }
    void moveLeft(id) override { m_log.push_back(m_name + " moveLeft"); }
    void moveUp(id) override { m_log.push_back(m_name + " moveUp"); }
    void insertText(NSString* text) override { m_log.push_back(m_name + " text " + text->utf8()); }

private:
    void record(const char* what, NSEvent* e)
    {
        NSPoint p = convertPointFromView(e->locationInWindow(), nullptr);
        m_log.push_back(m_name + " " + what + " " + std::to_string(int(p.x)) + "," + std::to_string(int(p.y)));
    }
    std::string m_name;
    std::vector<std::string>& m_log;
};

class Events : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppKitTest::application();
        window = new NSWindow(NSMakeRect(0, 0, 300, 200), NSTitledWindowMask);
        left = new RecordingView(NSMakeRect(0, 0, 150, 200), "left", log);
        right = new RecordingView(NSMakeRect(150, 100, 150, 100), "right", log);  // the top-right quarter
        window->contentView()->addSubview(left);
        window->contentView()->addSubview(right);
        window->makeKeyAndOrderFront(nullptr);
    }
    void TearDown() override
    {
        left->release();
        right->release();
        window->release();
    }
    // Sends a Qt mouse event at a point of the window (y down, as Qt counts), to the widget under it.
    void mouse(QEvent::Type type, int x, int y, Qt::MouseButtons buttons)
    {
        QWidget* top = window->widget();
        QWidget* target = top->childAt(x, y);
        QPointF local = target->mapFrom(top, QPointF(x, y));
        QMouseEvent event(type, local, target->mapToGlobal(local), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }
    void key(QWidget* target, int key, const QString& text = QString(),
             Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
        QApplication::sendEvent(target, &event);
    }

    std::vector<std::string> log;
    NSWindow* window = nullptr;
    RecordingView* left = nullptr;
    RecordingView* right = nullptr;
};

TEST_F(Events, DragGoesToTheViewItStartedInWithYUpPoints)
{
    mouse(QEvent::MouseButtonPress, 200, 20, Qt::LeftButton);  // in the right view, near its top
    mouse(QEvent::MouseMove, 210, 30, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, 210, 30, Qt::NoButton);
    mouse(QEvent::MouseButtonPress, 20, 190, Qt::LeftButton);  // the left view's bottom-left corner
    EXPECT_EQ(log, (std::vector<std::string>{"right down 50,80", "right drag 60,70", "right up 60,70",
                                             "left down 20,10"}));
}

// A person's press makes the view the first responder only when it accepts; a view that refuses can still be
// made first responder by the program (on its mouse-up, by the key-view loop).
TEST_F(Events, APressFocusesOnlyAViewThatAcceptsFirstResponder)
{
    class RefusingView : public NSView {
    public:
        using NSView::NSView;
        bool becomeFirstResponder() override { return ++became, true; }
        int became = 0;
    };
    NSRef<RefusingView> refusing = NSRef<RefusingView>::adopt(new RefusingView(NSMakeRect(0, 0, 100, 50)));
    right->addSubview(refusing);
    window->makeFirstResponder(left);
    auto send = [&](NSEventType type, double x, double y) {
        NSEvent::Fields fields;
        fields.type = type;
        fields.window = window;
        fields.locationInWindow = NSMakePoint(x, y);
        window->sendEvent(NSAutoreleased<NSEvent>(fields));
    };
    send(NSLeftMouseDown, 160, 110);  // in the refusing view, inside the right one
    send(NSLeftMouseUp, 160, 110);
    EXPECT_EQ(window->firstResponder(), left);
    EXPECT_EQ(refusing->became, 0);
    send(NSLeftMouseDown, 280, 190);  // the right view, which accepts
    EXPECT_EQ(window->firstResponder(), right);
    EXPECT_EQ(log.back(), "right down 130,90");
    EXPECT_TRUE(window->makeFirstResponder(refusing.get()));
    EXPECT_EQ(window->firstResponder(), refusing.get());
    EXPECT_EQ(refusing->became, 1);
}

TEST_F(Events, ScrollAndKeysReachTheirResponders)
{
    QWidget* rightWidget = right->widget();
    QWheelEvent wheel(QPointF(10, 10), rightWidget->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -240),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(rightWidget, &wheel);
    window->makeFirstResponder(left);
    key(left->widget(), Qt::Key_Left);
    key(left->widget(), Qt::Key_Up);
    key(left->widget(), Qt::Key_A, "a");
    EXPECT_EQ(log, (std::vector<std::string>{"right scroll -2", "left moveLeft", "left moveUp", "left text a"}));
    EXPECT_EQ(window->firstResponder(), left);
}

TEST_F(Events, TabAndBackTabFollowTheKeyViewLoopPassingOverHiddenViews)
{
    NSRef<NSSlider> slider = NSRef<NSSlider>::adopt(new NSSlider(NSMakeRect(10, 10, 100, 20)));
    left->addSubview(slider);
    left->setNextKeyView(slider);
    slider->setNextKeyView(right);
    right->setNextKeyView(left);
    window->makeFirstResponder(left);
    key(left->widget(), Qt::Key_Tab, "\t");
    EXPECT_EQ(window->firstResponder(), slider.get());
    key(slider->widget(), Qt::Key_Tab, "\t");
    EXPECT_EQ(window->firstResponder(), right);
    key(right->widget(), Qt::Key_Backtab, QString(), Qt::ShiftModifier);
    EXPECT_EQ(window->firstResponder(), slider.get());
    slider->setHidden(true);
    key(slider->widget(), Qt::Key_Backtab, QString(), Qt::ShiftModifier);
    EXPECT_EQ(window->firstResponder(), left);
    key(left->widget(), Qt::Key_Tab, "\t");
    EXPECT_EQ(window->firstResponder(), right);  // the hidden slider is passed over
}

// A chain a program links that does not close is walked as a group at its first view's place in reading order,
// and the window's other views stay in reach both ways.
TEST_F(Events, AnOpenChainOfKeyViewsIsAGroupInsideTheReadingOrder)
{
    NSRef<NSWindow> own = NSRef<NSWindow>::adopt(new NSWindow(NSMakeRect(0, 0, 300, 200), NSTitledWindowMask));
    std::vector<NSRef<RecordingView>> views;
    for (NSRect frame : {NSMakeRect(10, 150, 100, 30), NSMakeRect(160, 150, 100, 30), NSMakeRect(10, 80, 100, 30),
                         NSMakeRect(10, 10, 100, 30)}) {
        views.push_back(NSRef<RecordingView>::adopt(new RecordingView(frame, "v", log)));
        own->contentView()->addSubview(views.back());
    }
    NSView *a = views[0], *b = views[1], *c = views[2], *d = views[3];  // reading order a b c d
    a->setNextKeyView(c);
    own->makeKeyAndOrderFront(nullptr);
    own->makeFirstResponder(a);
    std::vector<NSResponder*> forward, back;
    for (int i = 0; i < 4; ++i) {
        key(static_cast<NSView*>(own->firstResponder())->widget(), Qt::Key_Tab, "\t");
        forward.push_back(own->firstResponder());
    }
    for (int i = 0; i < 4; ++i) {
        key(static_cast<NSView*>(own->firstResponder())->widget(), Qt::Key_Backtab, QString(), Qt::ShiftModifier);
        back.push_back(own->firstResponder());
    }
    EXPECT_EQ(forward, (std::vector<NSResponder*>{c, b, d, a}));
    EXPECT_EQ(back, (std::vector<NSResponder*>{d, b, c, a}));
}

TEST_F(Events, SliderStepsWithArrowKeysAndFollowsADrag)
{
    NSRef<NSSlider> slider = NSRef<NSSlider>::adopt(new NSSlider(NSMakeRect(0, 0, 112, 20)));
    right->addSubview(slider);
    slider->setMinValue(0);
    slider->setMaxValue(10);
    slider->setAltIncrementValue(0.5);
    slider->setDoubleValue(5);
    std::vector<double> actions;
    slider->setAction([&](id sender) { actions.push_back(static_cast<NSSlider*>(sender)->doubleValue()); });
    window->makeFirstResponder(slider.get());
    key(slider->widget(), Qt::Key_Right);
    key(slider->widget(), Qt::Key_Down);
    key(slider->widget(), Qt::Key_Down);
    // A drag to the far right end (the knob's middle travels 6 to 106 points), released there.
    QWidget* w = slider->widget();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(6, 10), w->mapToGlobal(QPointF(6, 10)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(200, 10), w->mapToGlobal(QPointF(200, 10)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QApplication::sendEvent(w, &release);
    EXPECT_EQ(actions, (std::vector<double>{5.5, 5.0, 4.5, 10.0}));
}

}  // namespace
