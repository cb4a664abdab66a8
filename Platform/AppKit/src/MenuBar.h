// The application's main menu drawn as a menu bar in a window of its own at the top of the screen, as the
// platform's menu bar stands apart from the windows: it is there while the program runs, with or without windows.
#pragma once

class NSMenu;
class QWidget;

namespace AppKit {

namespace MenuBar {

// Draws the menu (each item's submenu is one menu of the bar, with its key equivalents on control) and follows
// its changes; nil takes the bar away.
void show(NSMenu* mainMenu);
// The window of the bar, if one is drawn (for tests).
QWidget* window();

}  // namespace MenuBar

}  // namespace AppKit
