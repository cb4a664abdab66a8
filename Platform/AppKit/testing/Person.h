// A person's hand for tests of real windows: the pointer and the keys played on the X server through its XTest
// extension, so that they reach the windows as a person's would, and the main loop served until they arrived.
#pragma once

#include <AppKit/AppKit.h>

#include <functional>
#include <string>

namespace Person {

// False when there is no X display with the XTest extension (the tests then skip).
bool available();
// Serves the main loop for the time given, or until `done` holds; whether it held.
void serve(int milliseconds);
bool serveUntil(const std::function<bool()>& done, int milliseconds);

// Serves until the window is on screen and drawn; whether it came.
bool waitUntilShown(NSWindow* window);
// Moves the pointer to the screen's bottom-right corner, away from the windows: keys then reach only the window that
// has the keyboard, not whichever is under the pointer.
void moveAway();
// Moves the pointer to the middle of the view and clicks the left button.
void click(NSView* view);
// Runs `action` from the main loop once `ready` holds, checked every few milliseconds while the loop is served,
// also inside the run of a modal window: for answering a window that a click opens, since its run holds the loop
// (and the click) until the window ends.
void whenReady(std::function<bool()> ready, std::function<void()> action);
// Whether an open or save panel is on screen.
bool fileDialogIsOpen();
// Whether a dialog of any kind (alert, panel, a dialog of the Dialog Manager) is on screen, modal or not.
bool dialogIsOpen();
// Types the text's characters on the keyboard, with shift where a character needs it.
void type(const std::string& text);
// A key by its X name ("Down", "Return", "space", "o"); `command` holds the command key (control) down with it.
void press(const std::string& keyName, bool command = false);
// The key with shift held down ("Tab": back-tab).
void pressWithShift(const std::string& keyName);
// Clicks a menu's title in the drawn menu bar, then the item in the menu that opens; false when either is not
// on screen or the item is disabled.
bool chooseMenuItem(const std::string& menu, const std::string& item);
// Clicks the pop-up button, then the item in the list that opens; false when the list did not open.
bool choosePopUpItem(NSPopUpButton* popUp, NSInteger index);
// Whether the pop-up's list is open.
bool popUpListIsOpen(NSPopUpButton* popUp);
// The title of the window the drawn menu bar is in; empty when no bar is drawn or its window is hidden.
std::string menuBarWindowTitle();

}  // namespace Person
