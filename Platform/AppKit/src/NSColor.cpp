// Colours in device RGB, set on the current context's painter.
#include <AppKit/NSColor.h>

#include "DrawingState.h"

#include <AppKit/NSGraphicsContext.h>

#include <QApplication>
#include <QPalette>

namespace {

// Makes colours of four components, red, green, blue and alpha, and hands them to drawing code.
// The factories build a new autoreleased colour at each call, from given numbers or from the
// application's Qt palette. Setting a colour turns it into a QColor and writes it to the fill or
// stroke of the current context's drawing state, where it stays until another replaces it or an
// earlier state is restored.
NSColor* fromQt(const QColor& color)
{
    return NSAutoreleased<NSColor>(color.redF(), color.greenF(), color.blueF(), color.alphaF());
}

NSColor* constant(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha = 1.0)
{
    return NSAutoreleased<NSColor>(red, green, blue, alpha);
}

}  // namespace

NSColor::NSColor(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha)
    : m_red(red), m_green(green), m_blue(blue), m_alpha(alpha)
{
}

// Calibrated and device variants store the same numbers with no conversion, so equal arguments
// give colours that compare equal.
NSColor* NSColor::colorWithCalibratedRed(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha)
{
    return constant(red, green, blue, alpha);
}

NSColor* NSColor::colorWithDeviceRed(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha)
{
    return constant(red, green, blue, alpha);
}

NSColor* NSColor::colorWithCalibratedWhite(CGFloat white, CGFloat alpha)
{
    return constant(white, white, white, alpha);
}

NSColor* NSColor::colorWithDeviceWhite(CGFloat white, CGFloat alpha)
{
    return constant(white, white, white, alpha);
}

NSColor* NSColor::blackColor() { return constant(0, 0, 0); }
NSColor* NSColor::whiteColor() { return constant(1, 1, 1); }
NSColor* NSColor::grayColor() { return constant(0.5, 0.5, 0.5); }
// The 3.0 keeps the division in floating point; 1 / 3 in integers would be 0 and give black.
NSColor* NSColor::darkGrayColor() { return constant(1 / 3.0, 1 / 3.0, 1 / 3.0); }
NSColor* NSColor::lightGrayColor() { return constant(2 / 3.0, 2 / 3.0, 2 / 3.0); }
NSColor* NSColor::redColor() { return constant(1, 0, 0); }
NSColor* NSColor::greenColor() { return constant(0, 1, 0); }
NSColor* NSColor::blueColor() { return constant(0, 0, 1); }
NSColor* NSColor::yellowColor() { return constant(1, 1, 0); }
NSColor* NSColor::clearColor() { return constant(0, 0, 0, 0); }
// The palette is read at the call, so a colour kept from earlier does not follow a later palette
// change.
NSColor* NSColor::controlColor() { return fromQt(QApplication::palette().color(QPalette::Button)); }
NSColor* NSColor::controlTextColor() { return fromQt(QApplication::palette().color(QPalette::ButtonText)); }
NSColor* NSColor::windowBackgroundColor() { return fromQt(QApplication::palette().color(QPalette::Window)); }
NSColor* NSColor::selectedControlColor() { return fromQt(QApplication::palette().color(QPalette::Highlight)); }
NSColor* NSColor::keyboardFocusIndicatorColor() { return fromQt(QApplication::palette().color(QPalette::Highlight)); }

NSColor* NSColor::colorWithAlphaComponent(CGFloat alpha) const
{
    return constant(m_red, m_green, m_blue, alpha);
}

void NSColor::set() const
{
    setFill();
    setStroke();
}

void NSColor::setFill() const
{
    // With no current context there is nowhere to keep the colour, and the call does nothing.
    if (auto* context = NSGraphicsContext::currentContext())
        AppKit::drawingState(context).fill = AppKit::qtColor(this);
}

void NSColor::setStroke() const
{
    if (auto* context = NSGraphicsContext::currentContext())
        AppKit::drawingState(context).stroke = AppKit::qtColor(this);
}

bool NSColor::isEqual(const NSObject* other) const
{
    auto* color = dynamic_cast<const NSColor*>(other);
    // Components are compared exactly, alpha included: black and clear differ by alpha alone, and
    // a white of 0.333 is not the dark gray of 1 / 3.0.
    return color && color->m_red == m_red && color->m_green == m_green && color->m_blue == m_blue &&
           color->m_alpha == m_alpha;
}
