// Text fields a person types into, and labels (not editable, no bezel, no background).
#pragma once

#include <AppKit/NSControl.h>

class NSColor;
class QLineEdit;

typedef NSUInteger NSLineBreakMode;
enum : NSUInteger { NSLineBreakByWordWrapping = 0, NSLineBreakByClipping = 2, NSLineBreakByTruncatingMiddle = 5 };

typedef NSUInteger NSTextAlignment;
enum : NSUInteger { NSLeftTextAlignment = 0, NSRightTextAlignment = 1, NSCenterTextAlignment = 2 };

class NSTextField : public NSControl {
public:
    explicit NSTextField(NSRect frame = NSZeroRect);
    // A label on one line, cut at the right where it is too long for its frame.
    static NSTextField* labelWithString(NSString* text);
    // A label whose text wraps at word boundaries into as many lines as its width makes, from its top.
    static NSTextField* wrappingLabelWithString(NSString* text);

    NSString* stringValue() const override;
    void setStringValue(NSString* value) override;
    bool isEditable() const { return m_editable; }
    void setEditable(bool editable);
    void setSelectable(bool selectable) { m_selectable = selectable; }
    void setBezeled(bool bezeled);
    void setBordered(bool bordered) { setBezeled(bordered); }
    void setDrawsBackground(bool draws);
    void setAlignment(NSTextAlignment alignment);
    void setTextColor(NSColor* color);
    void setPlaceholderString(NSString* placeholder);
    // A field truncating in the middle shows what fits of its text with an ellipsis for the rest (an editable one
    // shows it whole while it has the keys); its string value stays whole.
    NSLineBreakMode lineBreakMode() const { return m_lineBreakMode; }
    void setLineBreakMode(NSLineBreakMode mode);
    // The size the text takes in the field's font with the field's margins: within `size`'s width for a wrapping
    // field, on one line for the others.
    NSSize sizeThatFits(NSSize size) const;
    bool acceptsFirstResponder() override { return isEnabled() && (m_editable || m_selectable); }

private:
    QLineEdit* edit() const;
    bool showsWholeText() const;
    void showText();
    void editingChanged(bool editing);
    std::string m_text;  // whole, UTF-8
    NSLineBreakMode m_lineBreakMode = NSLineBreakByClipping;
    bool m_editable = true;
    bool m_selectable = true;
    bool m_editing = false;  // the line edit has the keys
};
