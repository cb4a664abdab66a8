// Colours, as components in the device RGB space, set as the current context's fill and stroke.
#pragma once

#include <AppKit/NSGeometry.h>
#include <Foundation/NSObject.h>

class NSColor : public NSObject {
public:
    NSColor(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha);

    static NSColor* colorWithCalibratedRed(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha);
    static NSColor* colorWithDeviceRed(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha);
    static NSColor* colorWithCalibratedWhite(CGFloat white, CGFloat alpha);
    static NSColor* colorWithDeviceWhite(CGFloat white, CGFloat alpha);
    static NSColor* blackColor();
    static NSColor* whiteColor();
    static NSColor* grayColor();
    static NSColor* darkGrayColor();
    static NSColor* lightGrayColor();
    static NSColor* redColor();
    static NSColor* greenColor();
    static NSColor* blueColor();
    static NSColor* yellowColor();
    static NSColor* clearColor();
    static NSColor* controlColor();
    static NSColor* controlTextColor();
    static NSColor* windowBackgroundColor();
    static NSColor* selectedControlColor();
    // The system's colour for the ring around the control that has the keyboard's focus.
    static NSColor* keyboardFocusIndicatorColor();

    CGFloat redComponent() const { return m_red; }
    CGFloat greenComponent() const { return m_green; }
    CGFloat blueComponent() const { return m_blue; }
    CGFloat alphaComponent() const { return m_alpha; }
    NSColor* colorWithAlphaComponent(CGFloat alpha) const;

    // Makes the colour the current context's fill and stroke colour (or one of them).
    void set() const;
    void setFill() const;
    void setStroke() const;
    bool isEqual(const NSObject* other) const override;

private:
    CGFloat m_red, m_green, m_blue, m_alpha;
};
