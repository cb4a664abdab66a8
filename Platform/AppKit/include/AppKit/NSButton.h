// Push buttons, check boxes and radio buttons, with a title, a state and an image.
#pragma once

#include <AppKit/NSControl.h>

class NSImage;
class QAbstractButton;

typedef NSUInteger NSButtonType;
enum : NSUInteger { NSMomentaryLightButton = 0, NSPushOnPushOffButton = 1, NSToggleButton = 2, NSSwitchButton = 3,
                    NSRadioButton = 4, NSMomentaryChangeButton = 5, NSOnOffButton = 6,
                    NSMomentaryPushInButton = 7 };
typedef NSInteger NSCellStateValue;
enum : NSInteger { NSMixedState = -1, NSOffState = 0, NSOnState = 1 };
typedef NSUInteger NSCellStyleMask;
enum : NSUInteger { NSNoCellMask = 0, NSContentsCellMask = 1, NSPushInCellMask = 2, NSChangeGrayCellMask = 4,
                    NSChangeBackgroundCellMask = 8 };

class NSButton : public NSControl {
public:
    explicit NSButton(NSRect frame = NSZeroRect);

    NSString* title() const;
    void setTitle(NSString* title);
    void setButtonType(NSButtonType type);
    NSCellStateValue state() const;
    void setState(NSCellStateValue state);
    NSImage* image() const { return m_image; }
    void setImage(NSImage* image);
    void setHighlightsBy(NSCellStyleMask mask) { m_highlightsBy = mask; }
    NSCellStyleMask highlightsBy() const { return m_highlightsBy; }
    // The key that presses the button wherever the keys are in its window: "\r" (Return or Enter; the button is
    // then drawn as the window's default) or "\x1b" (Escape), for example; nil or "" for none.
    void setKeyEquivalent(NSString* key);
    NSString* keyEquivalent() const;
    // Clicks the button when the event is its key equivalent and it is enabled and shown.
    bool performKeyEquivalent(NSEvent* event) override;
    // As a click: highlights, toggles a check box or radio button, sends the action.
    void performClick(id sender);

    NSString* stringValue() const override { return title(); }
    void setStringValue(NSString* value) override { setTitle(value); }
    double doubleValue() const override { return double(state()); }
    void setDoubleValue(double value) override { setState(value != 0 ? NSOnState : NSOffState); }
    id objectValue() const override;

private:
    QAbstractButton* button() const;
    NSRef<NSImage> m_image;
    NSCellStyleMask m_highlightsBy = NSPushInCellMask;
    std::string m_keyEquivalent;
};
