// The pane's texts: the pane bundle's localized strings (default table), with the built-in English default of
// each key when the bundle has none.
#pragma once

#include <Foundation/Foundation.h>

namespace PaneStrings {

// The pane bundle, set by the controller while it lives (nil: the English defaults alone).
void setBundle(NSBundle* bundle);
NSBundle* bundle();
NSString* text(const char* key);

}  // namespace PaneStrings
