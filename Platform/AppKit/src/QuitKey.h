// Command-Q quits every program, as the platform's application menu gives it to each: a program whose menus have
// no item with that key (or no menus at all) still ends from the keyboard, unless a modal window is up.
#pragma once

namespace AppKit::QuitKey {

// Watches the keys of Qt's application, which must exist.
void install();

}  // namespace AppKit::QuitKey
