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
// Moves the pointer to the middle of the view and clicks the left button.
void click(NSView* view);
// A key by its X name ("Down", "Return", "space", "o"); `command` holds the command key (control) down with it.
void press(const std::string& keyName, bool command = false);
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
