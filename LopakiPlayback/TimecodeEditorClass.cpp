// One frame position shown as HH:MM:SS:FF, changed by the wheel over an element, by typed digits and by Tab.
#include "TimecodeEditorClass.h"

#include <AppKit/NSBezierPath.h>
#include <AppKit/NSWindow.h>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace {

// Shows one frame position as four two-digit elements and lets the wheel or keyboard propose
// another. Input changes a copy of the shown timecode and passes it to request, which turns it
// into a frame, limits it and calls the controller; the display follows when setFrameIndex is
// called. Two fields steer the view: m_receiveKey is the element being typed into, 0 for none, and
// m_mouseOverElement is the one under the pointer. Typed digits wait in m_editString until the
// view loses focus, when commit sends them.
constexpr NSTrackingAreaOptions kTracking = NSTrackingMouseMoved | NSTrackingActiveInKeyWindow;

NSSize roundedUp(NSSize size)
{
    return NSMakeSize(std::ceil(size.width), std::ceil(size.height));
}

bool allDigits(const std::string& text)
{
    // The empty string is refused explicitly, as all_of would accept it. Taking unsigned char
    // keeps bytes above 127 from reaching isdigit as negative values, which it does not allow.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

std::string trimmed(const std::string& text)
{
    size_t first = text.find_first_not_of(" \t\n\r");
    // Text of blanks alone gives an empty string, which commit treats as nothing typed.
    return first == std::string::npos ? std::string() : text.substr(first, text.find_last_not_of(" \t\n\r") + 1 - first);
}

}  // namespace

TimecodeEditorClass::TimecodeEditorClass(NSRect frame) : NSView(frame)
{
    m_fontPtr = NSFont::fontWithName(NSSTR("Helvetica Neue"), 14);
    m_colorText = NSColor::colorWithCalibratedRed(0.28, 0.48, 0.35, 1);
    m_colorBorder = m_colorText;
    m_colorBgHighlight = NSColor::colorWithCalibratedRed(0.53, 0.67, 0.55, 1);
    m_attributes = {m_fontPtr, m_colorText};
    // One measured pair of digits sets the width for all four elements, so they keep their places
    // as the values change.
    m_stringSize = roundedUp(NSStringSize(NSSTR("99"), m_attributes));
    m_separatorSize = roundedUp(NSStringSize(NSSTR(";"), m_attributes));
    float step = float(m_stringSize.width + m_separatorSize.width);
    // Each offset adds a digit pair, a separator and 6 points of space. With a pair 16 wide and a
    // separator 4 wide, the offsets are 26, 52 and 78.
    m_xOffsetArray[3] = step + 6;
    m_xOffsetArray[4] = 2 * step + 12;
    m_xOffsetArray[5] = 3 * step + 18;
    replaceTrackingArea(NSMakeRect(0, 0, frame.size.width, frame.size.height), kTracking);
    m_backgroundPtr = NSImage::imageNamed(NSSTR("TimecodeEditorBackground"));
}

void TimecodeEditorClass::replaceTrackingArea(NSRect rect, NSTrackingAreaOptions options)
{
    if (m_trackingArea)
        removeTrackingArea(m_trackingArea);
    m_trackingArea = NSRef<NSTrackingArea>::adopt(new NSTrackingArea(rect, options, this));
    addTrackingArea(m_trackingArea);
}

void TimecodeEditorClass::updateTrackingAreas()
{
    // Entering and leaving are tracked from here on; the area set up by the constructor reports
    // moves only.
    replaceTrackingArea(bounds(), kTracking | NSTrackingMouseEnteredAndExited);
}

double TimecodeEditorClass::rate() const
{
    // Without a controller the view counts at 25 frames per second.
    return m_mainWindow ? m_mainWindow->frameRate() : 25.0;
}

bool TimecodeEditorClass::dropFrame() const
{
    return m_mainWindow && m_mainWindow->isDropFrame();
}

Timecode TimecodeEditorClass::convert(int64_t frame, bool* drop) const
{
    return UtilityClass::timecodeOfFrameCount(frame, rate(), dropFrame(), drop);
}

void TimecodeEditorClass::setFrameIndex(int64_t frame)
{
    m_frameIndex = frame;
    m_shown = convert(frame, &m_displayDropFrame);
    setNeedsDisplay(true);
}

// The limit is kept as a timecode too, for the hoursFree family to compare. That copy uses the
// rate and drop-frame choice of this moment, so a change in either needs the limits set again.
void TimecodeEditorClass::setMinIndex(int64_t frame)
{
    m_minIndex = frame;
    m_min = convert(frame, nullptr);
}

void TimecodeEditorClass::setMaxIndex(int64_t frame)
{
    m_maxIndex = frame;
    m_max = convert(frame, nullptr);
}

NSRect TimecodeEditorClass::elementRect(int32_t element) const
{
    double height = bounds().size.height;
    return NSMakeRect(10 + m_xOffsetArray[element], (height - m_stringSize.height) / 2 + 1, m_stringSize.width,
                      m_stringSize.height);
}

// An element may change when the limits differ in it or in a larger unit. From 00:10:05:00 to
// 00:12:20:00 the hours are fixed, but minutes and seconds are free. Frames have no such test.
bool TimecodeEditorClass::hoursFree() const
{
    return m_min.hours != m_max.hours;
}

bool TimecodeEditorClass::minutesFree() const
{
    return hoursFree() || m_min.minutes != m_max.minutes;
}

bool TimecodeEditorClass::secondsFree() const
{
    return minutesFree() || m_min.seconds != m_max.seconds;
}

// Brings a frames value down to the whole part of the rate and up to 0: at 29.97, 30 becomes 29
// and -1 becomes 0.
int64_t TimecodeEditorClass::limitFrames(int64_t frames) const
{
    if (double(frames) > rate())
        frames = int64_t(rate());
    return std::max<int64_t>(frames, 0);
}

void TimecodeEditorClass::request(const Timecode& t)
{
    int64_t frame = UtilityClass::frameCountOfTimecode(t, rate(), dropFrame());
    // With limits 100 and 200, a request for 250 becomes 200. The upper limit is applied first, so
    // the lower one would win if they were ever reversed.
    frame = std::max(std::min(frame, m_maxIndex), m_minIndex);
    // An unchanged frame is not sent. m_delegateSelector is a pointer to the controller method
    // that takes the new position.
    if (frame != m_frameIndex && m_mainWindow && m_delegateSelector)
        (m_mainWindow->*m_delegateSelector)(frame);
}

// Refused, so that a press does not start editing: the view asks for the focus itself on a mouse-up without
// drag, once the element under the pointer is known.
bool TimecodeEditorClass::acceptsFirstResponder()
{
    return false;
}

bool TimecodeEditorClass::becomeFirstResponder()
{
    // The hovered element is where typing starts. A click leaves it set from mouseMoved, and a
    // neighbouring editor sets it before passing the focus by Tab; failing both, typing starts at
    // the hours.
    if (m_mouseOverElement >= kHours && m_mouseOverElement <= kFrames) {
        m_receiveKey = m_mouseOverElement;
        m_mouseOverElement = kOutside;
    } else {
        m_receiveKey = kHours;
    }
    loadEditString();
    return true;
}

bool TimecodeEditorClass::resignFirstResponder()
{
    // Must come before m_receiveKey is cleared, because commit uses it to choose the element to
    // change.
    commit();
    m_receiveKey = 0;
    setNeedsDisplay(true);
    return true;
}

void TimecodeEditorClass::loadEditString()
{
    const int64_t values[] = {m_shown.hours, m_shown.minutes, m_shown.seconds, m_shown.frames};
    int64_t value = m_receiveKey >= kHours && m_receiveKey <= kFrames ? values[m_receiveKey - kHours] : 0;
    char text[32];
    std::snprintf(text, sizeof text, "%02lld", (long long)value);
    m_editString = text;
    // Marks the text as the shown value and not typed input, so the first digit replaces it and
    // commit ignores it.
    m_hasBeenEdited = false;
    setNeedsDisplay(true);
}

void TimecodeEditorClass::commit()
{
    std::string text = trimmed(m_editString);
    // Leaving without typing, or after deleting all that was typed, sends nothing.
    if (!m_hasBeenEdited || text.empty())
        return;
    // Only the last two digits count, the same two that drawElement shows: typing 1, 2, 3 gives
    // 23.
    if (text.size() > 2)
        text = text.substr(text.size() - 2);
    int64_t v = std::strtoll(text.c_str(), nullptr, 10);
    Timecode t = m_shown;
    switch (m_receiveKey) {
    case kMinutes:
        // Values over 59 are held there, so 75 gives 59. If the limits fix this element, the typed
        // value is dropped.
        if (minutesFree())
            t.minutes = std::min<int64_t>(v, 59);
        break;
    case kSeconds:
        if (secondsFree())
            t.seconds = std::min<int64_t>(v, 59);
        break;
    case kFrames:
        t.frames = limitFrames(v);
        break;
    default:  // hours, also when Tab already left the view
        if (hoursFree())
            t.hours = v;
        break;
    }
    // Cleared before the request, so that another commit does not send the same text twice.
    m_hasBeenEdited = false;
    request(t);
}

// Taking the focus away makes the window call resignFirstResponder, and that is where the typed
// value is committed.
void TimecodeEditorClass::endEditing()
{
    if (window())
        window()->makeFirstResponder(nullptr);
}

void TimecodeEditorClass::mouseEntered(NSEvent*)
{
    m_mouseOverElement = kInside;
    setNeedsDisplay(true);
}

void TimecodeEditorClass::mouseExited(NSEvent*)
{
    m_mouseOverElement = kOutside;
    setNeedsDisplay(true);
}

void TimecodeEditorClass::mouseMoved(NSEvent* event)
{
    NSPoint p = convertPointFromView(event->locationInWindow(), nullptr);
    // Over the view but between the elements, the state is kInside, in which the wheel moves the
    // whole position.
    int32_t over = kInside;
    for (int32_t e = kHours; e <= kFrames; ++e) {
        if (NSPointInRect(p, elementRect(e))) {
            over = e;
            break;
        }
    }
    if (over != m_mouseOverElement) {
        m_mouseOverElement = over;
        setNeedsDisplay(true);
    }
}

void TimecodeEditorClass::mouseDown(NSEvent*)
{
    m_hasBeenDragged = false;
}

void TimecodeEditorClass::mouseDragged(NSEvent*)
{
    m_hasBeenDragged = true;
}

void TimecodeEditorClass::mouseUp(NSEvent*)
{
    if (m_hasBeenDragged || !window())
        return;
    // Commits editing elsewhere (or here) first, then starts again at the element under the pointer.
    window()->makeFirstResponder(nullptr);
    window()->makeFirstResponder(this);
}

void TimecodeEditorClass::scrollWheel(NSEvent* event)
{
    // While an element is being typed into, the wheel is ignored, so the shown value does not
    // shift under the edit.
    if (!m_delegateSelector || m_receiveKey != 0)
        return;
    double d = event->deltaY();
    // Scrolling up goes back and down goes forward. The extra 1 makes even a slight turn count: a
    // delta of 0.1 gives -1, 2 gives -3 and -2 gives 3.
    int64_t step = int64_t(d > 0 ? -1 - d : 1 - d);
    Timecode t = m_shown;
    switch (m_mouseOverElement) {
    case kHours:
        if (hoursFree())
            t.hours = std::max<int64_t>(t.hours + step, 0);
        break;
    case kMinutes:
        if (minutesFree())
            t.minutes = std::clamp<int64_t>(t.minutes + step, 0, 59);
        break;
    case kSeconds:
        if (secondsFree())
            t.seconds = std::clamp<int64_t>(t.seconds + step, 0, 59);
        break;
    case kFrames:
        t.frames = limitFrames(t.frames + step);
        break;
    default:
        // Steps the frame count itself, so the seconds and larger units carry: at 25 frames per
        // second, one step from 00:00:00:24 gives 00:00:01:00.
        t = convert(m_frameIndex + step, &m_displayDropFrame);
        break;
    }
    request(t);
}

void TimecodeEditorClass::keyDown(NSEvent* event)
{
    // The system's key handling turns the event into calls such as insertText, deleteBackward,
    // insertTab or cancelOperation.
    interpretKeyEvents(NSArray::arrayWithObjects({event}));
}

void TimecodeEditorClass::insertText(NSString* text)
{
    if (!allDigits(text->utf8())) {
        NSBeep();
        return;
    }
    // The first digit clears the old value. The leading blank keeps a lone digit right-aligned, as
    // in " 5", and commit trims it off.
    if (!m_hasBeenEdited) {
        m_editString = " ";
        m_hasBeenEdited = true;
    }
    m_editString += text->utf8();
    setNeedsDisplay(true);
}

void TimecodeEditorClass::deleteBackward(id)
{
    if (!m_editString.empty())
        m_editString.pop_back();
    setNeedsDisplay(true);
}

void TimecodeEditorClass::insertNewline(id)
{
    endEditing();
}

void TimecodeEditorClass::cancelOperation(id)
{
    // The first Escape after typing restores the shown value, and the next one leaves the editor
    // with nothing to commit.
    if (m_hasBeenEdited)
        loadEditString();
    else
        endEditing();
}

void TimecodeEditorClass::insertTab(id sender)
{
    if (!window() || window()->firstResponder() != this)
        return;
    if (m_receiveKey >= kHours && m_receiveKey < kFrames) {
        ++m_receiveKey;
        setNeedsDisplay(true);
        return;
    }
    m_receiveKey = 0;
    setNeedsDisplay(true);
    // Must be set before the focus moves, since the next editor's becomeFirstResponder reads it to
    // choose its starting element.
    if (auto* next = dynamic_cast<TimecodeEditorClass*>(nextValidKeyView()))
        next->setMouseOverElement(kHours);
    window()->selectNextKeyView(sender);
}

void TimecodeEditorClass::insertBacktab(id sender)
{
    if (!window() || window()->firstResponder() != this)
        return;
    if (m_receiveKey > kHours) {
        --m_receiveKey;
        setNeedsDisplay(true);
        return;
    }
    m_receiveKey = 0;
    setNeedsDisplay(true);
    // Going backwards enters the previous editor at its frames, the element nearest to this one.
    if (auto* previous = dynamic_cast<TimecodeEditorClass*>(previousValidKeyView()))
        previous->setMouseOverElement(kFrames);
    window()->selectPreviousKeyView(sender);
}

void TimecodeEditorClass::drawTriangles(NSRect r)
{
    double middle = r.origin.x + r.size.width / 2;
    double top = r.origin.y + r.size.height + 7, bottom = r.origin.y - 7;
    // Each tip lies 7 points outside the box and its base 5 points nearer, which leaves a 2-point
    // gap to the box.
    for (auto [tip, base] : {std::pair{top, top - 5}, std::pair{bottom, bottom + 5}}) {
        NSBezierPath* triangle = NSBezierPath::bezierPath();
        triangle->setLineWidth(1);
        triangle->moveToPoint(NSMakePoint(middle, tip));
        triangle->lineToPoint(NSMakePoint(middle - 3.5, base));
        triangle->lineToPoint(NSMakePoint(middle + 3.5, base));
        triangle->closePath();
        triangle->fill();
    }
}

void TimecodeEditorClass::drawElement(int32_t element, int64_t value)
{
    NSRect r = elementRect(element);
    NSRect box = NSMakeRect(r.origin.x - 2, r.origin.y + 1, r.size.width + 4, r.size.height - 4);
    NSBezierPath* outline = NSBezierPath::bezierPathWithRoundedRect(box, 4, 4);
    outline->setLineWidth(2);
    char text[32];
    std::snprintf(text, sizeof text, "%02lld", (long long)value);
    std::string shown = text;
    if (element == m_receiveKey) {
        m_colorBgHighlight->setFill();
        outline->fill();
        m_colorBorder->setStroke();
        outline->stroke();
        // Only the last two characters fit the element, and they are the ones that commit will
        // use.
        shown = m_editString.size() > 2 ? m_editString.substr(m_editString.size() - 2) : m_editString;
    } else if (element == m_mouseOverElement) {
        m_colorText->setStroke();
        outline->stroke();
        // The triangles show that the wheel works here, so they are left out while an element is
        // being edited.
        if (m_receiveKey == 0) {
            m_colorText->setFill();
            drawTriangles(box);
        }
    }
    NSStringDrawInRect(NSString::string(shown), r, m_attributes);
}

void TimecodeEditorClass::drawRect(NSRect)
{
    if (m_backgroundPtr)
        m_backgroundPtr->drawInRect(bounds(), NSZeroRect, NSCompositeSourceOver, 1.0);
    double w = m_stringSize.width, h = m_stringSize.height, sep = m_separatorSize.width;
    // One outline round all four elements shows that the wheel will now step the whole position.
    if (m_mouseOverElement == kInside && m_receiveKey == 0) {
        NSRect whole = NSMakeRect(7, elementRect(kHours).origin.y, 4 * w + 3 * sep + 24, h - 2);
        NSBezierPath* outline = NSBezierPath::bezierPathWithRoundedRect(whole, 4, 4);
        outline->setLineWidth(2);
        m_colorText->setStroke();
        outline->stroke();
        m_colorText->setFill();
        drawTriangles(whole);
    }
    const int64_t values[] = {m_shown.hours, m_shown.minutes, m_shown.seconds, m_shown.frames};
    // A semicolon before the frames marks a drop-frame timecode.
    const char* separators[] = {":", ":", m_displayDropFrame ? ";" : ":"};
    for (int32_t e = kHours; e <= kFrames; ++e) {
        drawElement(e, values[e - kHours]);
        if (e < kFrames) {
            NSRect r = elementRect(e);
            // Starts 3 points after the digits, half of the 6 spare points in each offset, so the
            // separator sits midway between two pairs.
            NSStringDrawAtPoint(NSString::string(separators[e - kHours]),
                                NSMakePoint(10 + w + 3 + m_xOffsetArray[e], r.origin.y), m_attributes);
        }
    }
}
