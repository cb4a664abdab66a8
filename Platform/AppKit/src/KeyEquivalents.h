// A key pressed in a window goes first to the window's views as a key equivalent, as the platform offers it before
// the view with the keys sees it: Return presses the window's default button and Escape its cancel button wherever
// the keys are in the window, a sheet or a panel, modal or not.
#pragma once

namespace AppKit::KeyEquivalents {

// Watches the keys of Qt's application, which must exist.
void install();

}  // namespace AppKit::KeyEquivalents
