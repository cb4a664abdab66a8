// The pointer and keys played on an X server through its XTest extension, as a person's devices would send them:
// for the windows of the test's own process (Person) and of programs it starts.
#pragma once

#include <string>

typedef struct _XDisplay Display;

namespace XTestInput {

// Moves the pointer to the point of the screen and clicks the left button.
void click(Display* display, int x, int y);
// Moves the pointer to the point of the screen, clicking nothing.
void moveTo(Display* display, int x, int y);
// A key by its X name ("Down", "Return", "space", "o"), with the named modifier key ("Control_L") held around it
// when one is given.
void press(Display* display, const std::string& keyName, const char* modifierName = nullptr);
// Types the text's characters on the keyboard, with shift where a character needs it.
void type(Display* display, const std::string& text);

}  // namespace XTestInput
