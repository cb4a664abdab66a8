// Lays a tab's controls out down its view, one labelled row at a time, each bound to a page's property and
// enabled by one of the controller's flags.
#pragma once

#include <AppKit/AppKit.h>

#include <vector>

class KeyboardControlledSlider;

class PaneRows {
public:
    static constexpr CGFloat kWidth = 710;
    static constexpr CGFloat kHeight = 460;

    // Controls are enabled by `enabler`'s flag `enabledKey` (none when null).
    PaneRows(NSObject* enabler, const char* enabledKey);
    NSView* view() const { return m_view; }

    NSTextField* text(const char* label, NSObject* page, const char* key);
    NSButton* check(const char* title, NSObject* page, const char* key);
    NSPopUpButton* popUp(const char* label, const std::vector<const char*>& titles, NSObject* page, const char* key);
    KeyboardControlledSlider* slider(const char* label, double min, double max, NSObject* page, const char* key);
    NSButton* button(const char* title, SEL action);
    // Leaves a small gap before the next row.
    void gap() { m_y -= 8; }

private:
    NSRect nextRow(CGFloat height = 26);
    NSRect field(NSRect row) const { return NSMakeRect(row.origin.x + 210, row.origin.y, 360, row.size.height); }
    void label(NSRect row, const char* label);
    void enable(NSControl* control);

    NSView* m_view;
    NSObject* m_enabler;
    const char* m_enabledKey;
    CGFloat m_y = kHeight - 16;
};
