// Qt's input events as the platform's NSEvents.
#include "EventTranslation.h"

#include "WindowWidget.h"

#include <Machine/Clock.h>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

namespace AppKit {

namespace {

// Each flag is tested on its own, so combinations carry over: Shift with Control gives the shift
// and command flags together.
NSEventModifierFlags modifiers(Qt::KeyboardModifiers qt)
{
    NSEventModifierFlags flags = 0;
    if (qt & Qt::ShiftModifier)
        flags |= NSShiftKeyMask;
    if (qt & Qt::ControlModifier)
        flags |= NSCommandKeyMask;  // the Mac's command key sits where Linux has control
    if (qt & Qt::AltModifier)
        flags |= NSAlternateKeyMask;
    // Control is already spent on command, so the Meta key is what yields the Mac's control flag.
    if (qt & Qt::MetaModifier)
        flags |= NSControlKeyMask;
    if (qt & Qt::KeypadModifier)
        flags |= NSNumericPadKeyMask;
    return flags;
}

// Fills what all the event kinds here share. `position` is in the widget's own coordinates, with y
// growing downwards as Qt counts it.
NSEvent::Fields baseFields(NSEventType type, QWidget* widget, QPointF position, Qt::KeyboardModifiers qt)
{
    NSEvent::Fields fields;
    fields.type = type;
    fields.modifierFlags = modifiers(qt);
    fields.timestamp = double(Machine::Clock::get().now()) / double(Machine::kNanosPerSecond);
    QWidget* top = widget->window();
    QPointF inTop = widget->mapTo(top, position);
    // Cocoa measures from the window's bottom edge, so y is flipped: in a window 400 high, a point
    // 30 below the top lands at 370.
    fields.locationInWindow = NSMakePoint(inTop.x(), top->height() - inTop.y());
    // A top-level widget of another class leaves `fields.window` as it was constructed.
    if (auto* windowWidget = dynamic_cast<WindowWidget*>(top))
        fields.window = windowWidget->window();
    return fields;
}

// The characters Cocoa gives a function key: a private-use code point per key.
std::u16string functionKeyCharacters(int key)
{
    switch (key) {
    case Qt::Key_Left: return {char16_t(NSLeftArrowFunctionKey)};
    case Qt::Key_Right: return {char16_t(NSRightArrowFunctionKey)};
    case Qt::Key_Up: return {char16_t(NSUpArrowFunctionKey)};
    case Qt::Key_Down: return {char16_t(NSDownArrowFunctionKey)};
    case Qt::Key_PageUp: return {char16_t(NSPageUpFunctionKey)};
    case Qt::Key_PageDown: return {char16_t(NSPageDownFunctionKey)};
    case Qt::Key_Home: return {char16_t(NSHomeFunctionKey)};
    case Qt::Key_End: return {char16_t(NSEndFunctionKey)};
    case Qt::Key_Delete: return {char16_t(NSDeleteFunctionKey)};
    case Qt::Key_Tab: return {char16_t(NSTabCharacter)};
    case Qt::Key_Backtab: return {char16_t(NSBackTabCharacter)};
    case Qt::Key_Return: return {char16_t(NSCarriageReturnCharacter)};
    case Qt::Key_Enter: return {char16_t(NSEnterCharacter)};
    // The Mac's delete key is the one that erases backwards, so Backspace gives the delete
    // character, while Qt's Delete gives the function key above.
    case Qt::Key_Backspace: return {char16_t(NSDeleteCharacter)};
    case Qt::Key_Escape: return {char16_t(0x1b)};
    // Empty tells keyEvent to use the text Qt delivered instead.
    default: return {};
    }
}

}  // namespace

NSEvent* mouseEvent(NSEventType type, const QMouseEvent& event, QWidget* widget)
{
    NSEvent::Fields fields = baseFields(type, widget, event.position(), event.modifiers());
    // A move carries no click; otherwise Qt's own double-click event makes the count 2, and a
    // press or release gives 1.
    fields.clickCount = type == NSMouseMoved ? 0 : (event.type() == QEvent::MouseButtonDblClick ? 2 : 1);
    return NSAutoreleased<NSEvent>(fields);
}

NSEvent* wheelEvent(const QWheelEvent& event, QWidget* widget)
{
    NSEvent::Fields fields = baseFields(NSScrollWheel, widget, event.position(), event.modifiers());
    // One notch of a wheel (120 eighths of a degree) is one line, as the platform counts it.
    fields.deltaX = event.angleDelta().x() / 120.0;
    // Dividing by 120.0 keeps part notches: an angle of 30 scrolls 0.25 of a line.
    fields.deltaY = event.angleDelta().y() / 120.0;
    return NSAutoreleased<NSEvent>(fields);
}

NSEvent* keyEvent(NSEventType type, const QKeyEvent& event, QWidget* widget)
{
    // A key has no position, so the location becomes the widget's top left corner in its window.
    NSEvent::Fields fields = baseFields(type, widget, QPointF(), event.modifiers());
    std::u16string function = functionKeyCharacters(event.key());
    fields.characters = function.empty() ? event.text().toStdString() : QString::fromStdU16String(function).toStdString();
    // Back-tab is Shift and Tab; the flag is set here even when Qt's modifiers lack it.
    if (event.key() == Qt::Key_Backtab)
        fields.modifierFlags |= NSShiftKeyMask;
    fields.keyCode = static_cast<unsigned short>(event.nativeScanCode());
    fields.isARepeat = event.isAutoRepeat();
    return NSAutoreleased<NSEvent>(fields);
}

NSEvent* crossingEvent(NSEventType type, QWidget* widget)
{
    // No Qt event is passed in, so the place is where the cursor is at the time of the call.
    QPointF position = widget->mapFromGlobal(QCursor::pos());
    return NSAutoreleased<NSEvent>(baseFields(type, widget, position, Qt::NoModifier));
}

}  // namespace AppKit
