// The pane's alerts: a localized text, one "OK" button and the pane's icon, as a sheet on the application's main
// window, with no delegate.
#pragma once

namespace PaneAlert {

void show(const char* textKey);

}  // namespace PaneAlert
