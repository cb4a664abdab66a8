// The keyboard among a program's windows, as a window server gives it: a dialog, alert, sheet, panel or modal
// window takes the keys when it is shown, and keeps them when a window it holds is clicked; when it goes, the window
// that had them before it gets them back; a window shown while none of the program's has the keys takes them.
// Without a window manager nobody else would, and Qt gives the keys only to a window that asks for them or is
// clicked.
#pragma once

namespace WindowFocus {

// Watches the windows of Qt's application, which must exist; once per application.
void install();

}  // namespace WindowFocus
