// A mouse, key or scroll event as a responder receives it.
#pragma once

#include <AppKit/NSGeometry.h>
#include <Foundation/NSObject.h>
#include <Foundation/NSString.h>

// Holds one input event as a record: a Fields value is filled in first, handed to the constructor,
// and then read through const accessors, with no setter to alter it. The enums supply the numbers
// kept in those fields. The two static functions take no event and so read nothing from the
// record.
class NSWindow;
typedef UniChar unichar;

typedef NSUInteger NSEventType;
// Plain numbers, not bits: NSRightMouseDown is 3, which equals 1 | 2, so types are compared with
// == and not masked.
enum : NSUInteger {
    NSLeftMouseDown = 1, NSLeftMouseUp = 2, NSRightMouseDown = 3, NSRightMouseUp = 4, NSMouseMoved = 5,
    NSLeftMouseDragged = 6, NSRightMouseDragged = 7, NSMouseEntered = 8, NSMouseExited = 9, NSKeyDown = 10,
    NSKeyUp = 11, NSScrollWheel = 22,
};

typedef NSUInteger NSEventModifierFlags;
// Single bits that combine: shift with command is 0x20000 | 0x100000 = 0x120000, so each is tested
// with &.
enum : NSUInteger {
    NSAlphaShiftKeyMask = 1 << 16, NSShiftKeyMask = 1 << 17, NSControlKeyMask = 1 << 18,
    NSAlternateKeyMask = 1 << 19, NSCommandKeyMask = 1 << 20, NSNumericPadKeyMask = 1 << 21,
    NSFunctionKeyMask = 1 << 23,
};

// The characters of function keys, as `characters` gives them.
enum : unichar {
    NSUpArrowFunctionKey = 0xF700, NSDownArrowFunctionKey = 0xF701, NSLeftArrowFunctionKey = 0xF702,
    NSRightArrowFunctionKey = 0xF703, NSPageUpFunctionKey = 0xF72C, NSPageDownFunctionKey = 0xF72D,
    NSHomeFunctionKey = 0xF729, NSEndFunctionKey = 0xF72B, NSDeleteFunctionKey = 0xF728,
};
enum : unichar { NSTabCharacter = 0x09, NSBackTabCharacter = 0x19, NSCarriageReturnCharacter = 0x0d,
                 NSDeleteCharacter = 0x7f, NSEnterCharacter = 0x03 };

class NSEvent : public NSObject {
public:
    struct Fields {
        NSEventType type = 0;
        NSPoint locationInWindow;
        NSEventModifierFlags modifierFlags = 0;
        // A plain pointer, so the field by itself does not keep the window alive.
        NSWindow* window = nullptr;
        NSInteger clickCount = 0;
        CGFloat deltaX = 0, deltaY = 0;
        std::string characters;  // UTF-8
        unsigned short keyCode = 0;
        bool isARepeat = false;
        double timestamp = 0;
    };
    explicit NSEvent(Fields fields);

    NSEventType type() const { return m_fields.type; }
    NSPoint locationInWindow() const { return m_fields.locationInWindow; }
    NSEventModifierFlags modifierFlags() const { return m_fields.modifierFlags; }
    NSWindow* window() const { return m_fields.window; }
    NSInteger clickCount() const { return m_fields.clickCount; }
    CGFloat deltaX() const { return m_fields.deltaX; }
    CGFloat deltaY() const { return m_fields.deltaY; }
    NSString* characters() const;
    // Gives the same text as characters(), so any effect of the modifiers on the stored text
    // remains.
    NSString* charactersIgnoringModifiers() const { return characters(); }
    unsigned short keyCode() const { return m_fields.keyCode; }
    bool isARepeat() const { return m_fields.isARepeat; }
    double timestamp() const { return m_fields.timestamp; }

    // The mouse's position on the screen, in y-up screen coordinates.
    static NSPoint mouseLocation();
    // Needs no event, unlike modifierFlags(), which returns what was stored in one.
    static NSEventModifierFlags modifierFlagsNow();

private:
    Fields m_fields;
};
