// Fonts by name and size, and drawing strings with them.
#pragma once

#include <AppKit/NSGeometry.h>
#include <Foundation/NSString.h>

#include <memory>

class NSColor;
class QFont;

class NSFont : public NSObject {
public:
    NSFont(const std::string& family, CGFloat size, bool bold);
    ~NSFont() override;
    // Nil when no font of the name is installed (the name is matched as the system's font families are).
    static NSFont* fontWithName(NSString* name, CGFloat size);
    static NSFont* systemFontOfSize(CGFloat size);
    static NSFont* boldSystemFontOfSize(CGFloat size);
    static NSFont* userFixedPitchFontOfSize(CGFloat size);
    static CGFloat systemFontSize() { return 13.0; }
    static CGFloat smallSystemFontSize() { return 11.0; }

    CGFloat pointSize() const;
    NSString* fontName() const;

    // AppKit's own.
    const QFont& font() const { return *m_font; }

private:
    std::unique_ptr<QFont> m_font;
};

// String drawing with a font and a colour (the platform's attribute dictionary, reduced to what is drawn).
struct NSStringAttributes {
    NSFont* font = nullptr;              // nil: the system font
    NSColor* foregroundColor = nullptr;  // nil: black
};
NSSize NSStringSize(NSString* string, const NSStringAttributes& attributes);
// Draws with the text's bottom-left corner (its descent's bottom) at `point`.
void NSStringDrawAtPoint(NSString* string, NSPoint point, const NSStringAttributes& attributes);
void NSStringDrawInRect(NSString* string, NSRect rect, const NSStringAttributes& attributes);
