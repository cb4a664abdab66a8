/*
 * Stacks controls down one fixed-size view. Each row method takes its rectangle from nextRow(),
 * which moves the shared cursor m_y, so the order of calls is the order on screen. It then places
 * a label, a control or both, binds values to a page property where there is one, and lets
 * enable() bind the control's enabled state to the one flag given at construction.
 */
#include "PaneRows.h"

#include "KeyboardControlledSlider.h"

// Only the pointer enabledKey is stored and enable() reads it for later rows, so the string must
// outlive this object; a literal does.
PaneRows::PaneRows(NSObject* enabler, const char* enabledKey)
    : m_view(NSAutoreleased<NSView>(NSMakeRect(0, 0, kWidth, kHeight))), m_enabler(enabler), m_enabledKey(enabledKey)
{
}

NSRect PaneRows::nextRow(CGFloat height)
{
    // The view's origin is at the bottom left, so going down subtracts. From the start at 444, a
    // 26-point row lands at y = 414 and the next at 384, 4 points apart.
    m_y -= height + 4;
    return NSMakeRect(20, m_y, kWidth - 40, height);
}

void PaneRows::label(NSRect row, const char* text)
{
    NSTextField* field = NSTextField::labelWithString(NSString::string(text));
    field->setFrame(NSMakeRect(row.origin.x, row.origin.y, 200, row.size.height));
    field->setAlignment(NSRightTextAlignment);
    m_view->addSubview(field);
}

void PaneRows::enable(NSControl* control)
{
    // Without a key the control stays unbound and keeps its default enabled state.
    if (m_enabledKey)
        control->bind(NSSTR("enabled"), m_enabler, NSString::string(m_enabledKey), nullptr);
}

NSTextField* PaneRows::text(const char* labelText, NSObject* page, const char* key)
{
    NSRect row = nextRow();
    label(row, labelText);
    NSTextField* value = NSTextField::labelWithString(NSSTR(""));
    value->setFrame(field(row));
    value->bind(NSSTR("value"), page, NSString::string(key), nullptr);
    m_view->addSubview(value);
    return value;
}

NSButton* PaneRows::check(const char* title, NSObject* page, const char* key)
{
    NSRect row = nextRow();
    NSButton* box = NSAutoreleased<NSButton>(field(row));
    box->setButtonType(NSSwitchButton);
    box->setTitle(NSString::string(title));
    box->bind(NSSTR("value"), page, NSString::string(key), nullptr);
    enable(box);
    m_view->addSubview(box);
    return box;
}

NSPopUpButton* PaneRows::popUp(const char* labelText, const std::vector<const char*>& titles, NSObject* page,
                               const char* key)
{
    NSRect row = nextRow();
    label(row, labelText);
    NSPopUpButton* menu = NSAutoreleased<NSPopUpButton>(field(row));
    for (const char* title : titles)
        menu->addItemWithTitle(NSString::string(title));
    // With a null page the menu is left unbound and key is not used.
    if (page)
        menu->bind(NSSTR("value"), page, NSString::string(key), nullptr);
    enable(menu);
    m_view->addSubview(menu);
    return menu;
}

KeyboardControlledSlider* PaneRows::slider(const char* labelText, double min, double max, NSObject* page,
                                           const char* key)
{
    NSRect row = nextRow();
    label(row, labelText);
    // The value as a number at the slider's end, bound to the same property.
    constexpr CGFloat kNumberWidth = 60;
    NSRect place = field(row);
    // The field is 360 wide: the slider keeps 300, from x = 230 to 530, and the number takes the
    // last 60.
    place.size.width -= kNumberWidth;
    auto* slider = NSAutoreleased<KeyboardControlledSlider>(place);
    slider->setMinValue(min);
    slider->setMaxValue(max);
    slider->bind(NSSTR("value"), page, NSString::string(key), nullptr);
    enable(slider);
    m_view->addSubview(slider);
    NSTextField* number = NSTextField::labelWithString(NSSTR(""));
    number->setFrame(NSMakeRect(NSMaxX(place), row.origin.y, kNumberWidth, row.size.height));
    number->setAlignment(NSRightTextAlignment);
    number->bind(NSSTR("value"), page, NSString::string(key), nullptr);
    m_view->addSubview(number);
    return slider;
}

NSButton* PaneRows::button(const char* title, SEL action)
{
    NSRect row = nextRow(30);
    NSButton* button = NSAutoreleased<NSButton>(NSMakeRect(row.origin.x + 210, row.origin.y, 220, 30));
    button->setTitle(NSString::string(title));
    button->setAction(std::move(action));
    enable(button);
    m_view->addSubview(button);
    return button;
}
