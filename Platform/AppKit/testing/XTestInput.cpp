// Each call's events are sent and the server synchronised before it returns.
#include "XTestInput.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace XTestInput {

namespace {

KeyCode keyOf(Display* display, const char* name)
{
    return XKeysymToKeycode(display, XStringToKeysym(name));
}

// One key pressed and released, with the named modifier held around it when one is given.
void tap(Display* display, KeyCode key, const char* modifierName)
{
    KeyCode modifier = modifierName ? keyOf(display, modifierName) : 0;
    if (modifier)
        XTestFakeKeyEvent(display, modifier, True, 0);
    XTestFakeKeyEvent(display, key, True, 0);
    XTestFakeKeyEvent(display, key, False, 0);
    if (modifier)
        XTestFakeKeyEvent(display, modifier, False, 0);
}

// The keysym of a character, also of those whose X name is not the character itself.
KeySym symbolOf(char c)
{
    KeySym symbol = XStringToKeysym(std::string(1, c).c_str());
    if (symbol != NoSymbol)
        return symbol;
    const char* names[][2] = {{"/", "slash"}, {"-", "minus"}, {".", "period"}, {"_", "underscore"},
                              {" ", "space"}, {"~", "asciitilde"}, {":", "colon"}};
    for (const auto& name : names) {
        if (name[0][0] == c)
            return XStringToKeysym(name[1]);
    }
    return NoSymbol;
}

}  // namespace

void moveTo(Display* display, int x, int y)
{
    XTestFakeMotionEvent(display, -1, x, y, 0);
    XSync(display, False);
}

void click(Display* display, int x, int y)
{
    XTestFakeMotionEvent(display, -1, x, y, 0);
    XTestFakeButtonEvent(display, 1, True, 0);
    XTestFakeButtonEvent(display, 1, False, 0);
    XSync(display, False);
}

void press(Display* display, const std::string& keyName, const char* modifierName)
{
    tap(display, keyOf(display, keyName.c_str()), modifierName);
    XSync(display, False);
}

void type(Display* display, const std::string& text)
{
    for (char c : text) {
        KeySym symbol = symbolOf(c);
        KeyCode key = XKeysymToKeycode(display, symbol);
        // The keysym on the key's second level is typed with shift.
        tap(display, key, XkbKeycodeToKeysym(display, key, 0, 0) != symbol ? "Shift_L" : nullptr);
    }
    XSync(display, False);
}

}  // namespace XTestInput
