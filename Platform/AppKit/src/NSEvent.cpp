// A mouse, key or scroll event as a responder receives it.
#include <AppKit/NSEvent.h>

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

// Carries the data of one event as handed over in its fields and, apart from any event, tells
// where the pointer is and which modifier keys are down now.
NSEvent::NSEvent(Fields fields) : m_fields(std::move(fields)) {}

NSString* NSEvent::characters() const
{
    return NSString::string(m_fields.characters);
}

NSPoint NSEvent::mouseLocation()
{
    QPoint position = QCursor::pos();
    QScreen* screen = QGuiApplication::primaryScreen();
    int height = screen ? screen->geometry().height() : 0;
    // Qt counts y down from the top and the result counts up from the bottom: 100 on a screen 1080
    // high gives 980.
    return NSMakePoint(position.x(), height - position.y());
}

NSEventModifierFlags NSEvent::modifierFlagsNow()
{
    Qt::KeyboardModifiers qt = QGuiApplication::queryKeyboardModifiers();
    NSEventModifierFlags flags = 0;
    if (qt & Qt::ShiftModifier)
        flags |= NSShiftKeyMask;
    // Qt's Control modifier is reported as the command key.
    if (qt & Qt::ControlModifier)
        flags |= NSCommandKeyMask;
    if (qt & Qt::AltModifier)
        flags |= NSAlternateKeyMask;
    return flags;
}
