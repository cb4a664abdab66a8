// What the pane's window programs share: the tab view inside the pane's view, and the window system and main
// run loop served for a while (these programs run on the wall clock, beside a real window or the daemon).
#pragma once

#include <AppKit/AppKit.h>

#include <chrono>
#include <functional>

NSTabView* findTabView(NSView* view);
void serve(std::chrono::milliseconds duration);
// Serves until `done` holds or `limit` has passed; whether it held.
bool serveUntil(const std::function<bool()>& done, std::chrono::seconds limit);
