// The timecode editor: the wheel over each element within the limits, typed digits, Escape, Tab between editors.
#include "RecordingWindow.h"
#include "ViewRendering.h"

#include "TimecodeEditorClass.h"

#include <AppKit/NSWindow.h>

#include <gtest/gtest.h>

namespace {

using Requests = std::vector<RecordingWindow::Request>;

// Shared by the editor tests: builds editors that report to the recording window, and stands in
// for pointer and keys by calling the view's methods directly.
struct Editor : ::testing::Test {
    void SetUp() override { startHeadlessApplication(); }

    // The window's rate and drop flag are set before the editor gets the window, and the limits
    // before the frame. The editor has no window of its own until a test adds it to one.
    NSRef<TimecodeEditorClass> make(double rate, bool drop, int64_t min, int64_t max, int64_t frame)
    {
        window.rate = rate;
        window.drop = drop;
        auto editor = NSRef<TimecodeEditorClass>::adopt(new TimecodeEditorClass(NSMakeRect(0, 0, 150, 30)));
        editor->setMainWindow(&window);
        // With this selector each committed frame shows up as an "out" request.
        editor->setDelegateSelector(&PlayerWindowProtocol::setOutPointFrame);
        editor->setMinIndex(min);
        editor->setMaxIndex(max);
        editor->setFrameIndex(frame);
        return editor;
    }
    // Points 2 units inside the element's corner. A failed ASSERT here leaves only this helper,
    // not the calling test.
    void over(TimecodeEditorClass* editor, int32_t element)
    {
        NSRect r = editor->elementRect(element);
        editor->mouseMoved(mouseEvent(NSMouseMoved, r.origin.x + 2, r.origin.y + 2));
        ASSERT_EQ(editor->mouseOverElement(), element);
    }
    // Hands over one character per call, as separate key presses would.
    void type(TimecodeEditorClass* editor, const char* text)
    {
        for (const char* c = text; *c; ++c)
            editor->insertText(NSString::string(std::string(1, *c)));
    }

    RecordingWindow window;
};

// A negative delta raises the count and a positive one lowers it. The steps grow with the delta:
// 0.1 moves by one, 1 by two, 2.5 by three. For example frame 500 is 20 s, two seconds less is 18
// s, and 18 x 25 = 450. In the last case 3 - 3 = 0 is raised to the minimum, 1. A wheel turn that
// leaves the frame unchanged reports nothing.
TEST_F(Editor, WheelStepsTheElementUnderThePointerWithinTheLimits)
{
    const struct {
        double rate;
        int64_t frame;
        int32_t element;
        double delta;
        Requests expected;
    } cases[] = {
        {25, 500, TimecodeEditorClass::kHours, -1, {}},          // both limits in hour 0
        {25, 500, TimecodeEditorClass::kSeconds, 1, {{"out", 450}}},  // 00:00:20:00, step -2
        {25, 500, TimecodeEditorClass::kSeconds, -50, {{"out", 999}}},  // 59 s, limited to 00:00:39:24
        {25, 500, TimecodeEditorClass::kInside, -0.1, {{"out", 501}}},  // the whole timecode
        {29.97, 29, TimecodeEditorClass::kFrames, -1, {}},        // stops at frame 29
        {25, 24, TimecodeEditorClass::kFrames, -1, {{"out", 25}}},  // may reach 25: the next second's 0
        {25, 3, TimecodeEditorClass::kFrames, 2.5, {{"out", 1}}},   // step -3 below the minimum
    };
    for (const auto& c : cases) {
        // The recording window outlives each case's editor, so its list has to be emptied by hand.
        window.requests.clear();
        NSRef<TimecodeEditorClass> editor = make(c.rate, false, 1, 999, c.frame);
        // Entering the view without moving onto an element leaves the whole timecode as the
        // wheel's target.
        if (c.element == TimecodeEditorClass::kInside)
            editor->mouseEntered(mouseEvent(NSMouseEntered, 1, 1));
        else
            over(editor, c.element);
        editor->scrollWheel(wheelEvent(c.delta));
        EXPECT_EQ(window.requests, c.expected) << c.frame << " element " << c.element << " delta " << c.delta;
    }
}

// "123" keeps its last two digits, 23, and a minute at 25 frames is 1500 frames, hence 23 x 1500.
// "75" is held to 59 minutes. Three hours would be 270000 frames, so the maximum of 200000 is
// reported instead.
TEST_F(Editor, TypedDigitsCommitTheLastTwoWithinTheElementAndTheLimits)
{
    const struct {
        int32_t element;
        const char* typed;
        int64_t min, max;
        Requests expected;
    } cases[] = {
        {TimecodeEditorClass::kMinutes, "123", 0, 200000, {{"out", 23 * 1500}}},
        {TimecodeEditorClass::kMinutes, "75", 0, 200000, {{"out", 59 * 1500}}},
        {TimecodeEditorClass::kHours, "3", 0, 200000, {{"out", 200000}}},  // beyond the maximum
        {TimecodeEditorClass::kHours, "00", 10, 200000, {{"out", 10}}},    // below the minimum
        {TimecodeEditorClass::kFrames, "00", 0, 200000, {}},               // the same frame: nothing
        {TimecodeEditorClass::kSeconds, "", 0, 200000, {}},                // nothing typed
    };
    for (const auto& c : cases) {
        window.requests.clear();
        NSRef<TimecodeEditorClass> editor = make(25, false, c.min, c.max, 0);
        over(editor, c.element);
        // Editing starts on the element last pointed at; giving up first responder is what commits
        // the digits.
        editor->becomeFirstResponder();
        EXPECT_EQ(editor->receiveKey(), c.element);
        type(editor, c.typed);
        editor->resignFirstResponder();
        EXPECT_EQ(window.requests, c.expected) << c.typed;
        // 0 means that no element is being edited.
        EXPECT_EQ(editor->receiveKey(), 0);
    }
}

TEST_F(Editor, LettersBeepAndEscapeFirstRestoresThenEndsEditing)
{
    NSRef<NSWindow> host = NSRef<NSWindow>::adopt(new NSWindow(NSMakeRect(0, 0, 200, 40), NSTitledWindowMask));
    NSRef<TimecodeEditorClass> editor = make(25, false, 0, 200000, 1500 * 7);  // 00:07:00:00
    host->contentView()->addSubview(editor);
    over(editor, TimecodeEditorClass::kMinutes);
    // The element comes from the earlier mouse move, not from this event's point: "07" below is
    // the minutes, while the hours would read "00".
    editor->mouseDown(mouseEvent(NSLeftMouseDown, 0, 0));
    editor->mouseUp(mouseEvent(NSLeftMouseUp, 0, 0));
    ASSERT_EQ(host->firstResponder(), editor.get());
    EXPECT_EQ(editor->editString(), "07");
    type(editor, "4x");
    // The digit replaces the old text and is padded with a space; the "x" leaves no trace.
    EXPECT_EQ(editor->editString(), " 4");
    // The first Escape drops the typed digit but keeps the focus. The second gives up the focus,
    // and as nothing typed is left, no request is made.
    editor->cancelOperation(nullptr);
    EXPECT_EQ(editor->editString(), "07");
    EXPECT_EQ(host->firstResponder(), editor.get());
    editor->cancelOperation(nullptr);
    EXPECT_NE(host->firstResponder(), editor.get());
    EXPECT_TRUE(window.requests.empty());
}

TEST_F(Editor, TabPastTheFramesContinuesAtTheNextEditorsHours)
{
    NSRef<NSWindow> host = NSRef<NSWindow>::adopt(new NSWindow(NSMakeRect(0, 0, 200, 80), NSTitledWindowMask));
    NSRef<TimecodeEditorClass> first = make(25, false, 0, 200000, 0);
    NSRef<TimecodeEditorClass> second = make(25, false, 0, 200000, 0);
    second->setFrame(NSMakeRect(0, 40, 150, 30));
    host->contentView()->addSubview(first);
    host->contentView()->addSubview(second);
    // Only this forward link is set; Shift-Tab finds its way back to the first editor through it
    // as well.
    first->setNextKeyView(second);
    host->makeFirstResponder(first);
    // With no pointer over the view, editing begins at the hours. Three Tabs then pass minutes and
    // seconds to reach the frames.
    EXPECT_EQ(first->receiveKey(), TimecodeEditorClass::kHours);
    for (int i = 0; i < 3; ++i)
        first->insertTab(nullptr);
    EXPECT_EQ(first->receiveKey(), TimecodeEditorClass::kFrames);
    type(first, "12");
    first->insertTab(nullptr);
    EXPECT_EQ(host->firstResponder(), second.get());
    EXPECT_EQ(second->receiveKey(), TimecodeEditorClass::kHours);
    // Going backwards enters the previous editor at its last element, the frames, rather than at
    // its hours.
    second->insertBacktab(nullptr);
    EXPECT_EQ(host->firstResponder(), first.get());
    EXPECT_EQ(first->receiveKey(), TimecodeEditorClass::kFrames);
    // The typed frames went with Tab out of the view, which commits them as hours, outside the limits here.
    EXPECT_EQ(window.requests, (Requests{{"out", 200000}}));
}

// A person's mouse and keys through the window: the pointer moved onto an element, pressed and released there (or
// dragged away), digits typed, Return.
struct ClickedEditor : Editor {
    void SetUp() override
    {
        Editor::SetUp();
        host = NSRef<NSWindow>::adopt(new NSWindow(NSMakeRect(0, 0, 200, 40), NSTitledWindowMask));
        // The maximum is high enough for an added hour, 90000 + 10500 = 100500 frames, so no click
        // test runs into a limit.
        editor = make(25, false, 0, 10000000, 1500 * 7);  // 00:07:00:00
        host->contentView()->addSubview(editor);
        host->makeKeyAndOrderFront(nullptr);
    }
    // Goes through the window's sendEvent, so that finding the view and the first responder is
    // tested too, not just the editor's methods.
    void send(NSEventType type, NSPoint at, const char* characters = "")
    {
        NSEvent::Fields fields;
        fields.type = type;
        fields.window = host;
        fields.locationInWindow = at;
        fields.characters = characters;
        host->sendEvent(NSAutoreleased<NSEvent>(fields));
    }
    // The editor sits at the origin of the window's content, so its own coordinates serve as
    // window coordinates here.
    NSPoint centreOf(int32_t element)
    {
        NSRect r = editor->elementRect(element);
        return NSMakePoint(r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2);
    }

    NSRef<NSWindow> host;
    NSRef<TimecodeEditorClass> editor;
};

// Typing replaces one element and keeps the others: 12 in the minutes replaces the 7, giving
// 18000, while 12 in the seconds adds 300 to 10500. One editor serves all cases and each expected
// count starts again from 10500, because the recording window never passes a committed frame back
// to the editor.
TEST_F(ClickedEditor, AClickEditsTheElementUnderThePointer)
{
    const struct {
        int32_t element;
        const char* typed;
        int64_t expected;
    } cases[] = {
        {TimecodeEditorClass::kHours, "1", 90000 + 10500},
        {TimecodeEditorClass::kMinutes, "12", 12 * 1500},
        {TimecodeEditorClass::kSeconds, "12", 10500 + 12 * 25},
        {TimecodeEditorClass::kFrames, "12", 10500 + 12},
    };
    for (const auto& c : cases) {
        window.requests.clear();
        NSPoint at = centreOf(c.element);
        send(NSMouseMoved, at);
        send(NSLeftMouseDown, at);
        EXPECT_EQ(editor->receiveKey(), 0) << "a press alone starts no editing";
        // Editing begins on the release, at the point of the press.
        send(NSLeftMouseUp, at);
        EXPECT_EQ(host->firstResponder(), editor.get());
        EXPECT_EQ(editor->receiveKey(), c.element);
        for (const char* digit = c.typed; *digit; ++digit)
            send(NSKeyDown, at, std::string(1, *digit).c_str());
        // Return commits, and the comparison below demands exactly one request.
        send(NSKeyDown, at, "\r");
        EXPECT_EQ(window.requests, (Requests{{"out", c.expected}})) << "element " << c.element;
    }
}

// The release comes 30 units to the right of the press, so it does not count as a click.
TEST_F(ClickedEditor, APressDraggedAwayStartsNoEditing)
{
    NSPoint at = centreOf(TimecodeEditorClass::kSeconds);
    send(NSMouseMoved, at);
    send(NSLeftMouseDown, at);
    send(NSLeftMouseDragged, NSMakePoint(at.x + 30, at.y));
    send(NSLeftMouseUp, NSMakePoint(at.x + 30, at.y));
    EXPECT_NE(host->firstResponder(), editor.get());
    EXPECT_EQ(editor->receiveKey(), 0);
}

TEST_F(Editor, DropFrameDisplayAppliesAt2997Only)
{
    EXPECT_TRUE(make(29.97, true, 0, 200000, 1800)->displayDropFrame());
    // The window asks for drop-frame here too, but at 25 the editor ignores it.
    EXPECT_FALSE(make(25, true, 0, 200000, 1800)->displayDropFrame());
    NSRef<TimecodeEditorClass> editor = make(29.97, true, 0, 200000, 1800);
    // Frame 1800 is 00:01:00;02, since drop-frame counting skips the labels 00 and 01 of that
    // minute.
    EXPECT_EQ(editor->timecode().minutes, 1);
    EXPECT_EQ(editor->timecode().frames, 2);
    renderView(editor);  // draws without an element under the pointer or in editing
}

}  // namespace
