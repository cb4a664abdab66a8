// Test hooks of the user-space IOKit, for a program's tests only: method calls that the program's own IOKit
// refuses before they reach the kernel, so that the program's handling of a refused call can be seen. They work
// with either transport.
#pragma once

#include <IOKit/IOKitLib.h>

#include <functional>

// Every call of `selector` on a connection to a service of class `serviceClass` (or a subclass), opened before or
// after, returns `result`.
void IOKitTestRefuseSelector(const char* serviceClass, uint32_t selector, IOReturn result);
// Every call of `selector` on this connection returns `result`.
void IOKitTestRefuseConnectionSelector(io_connect_t connect, uint32_t selector, IOReturn result);
// Takes every refusal back.
void IOKitTestClearRefusals();
// Every call of `selector` on a connection to a service of class `serviceClass` (or a subclass) first runs `hold` on
// the calling thread, which may wait there as long as the test likes: the call reaches the kernel late, as from a
// busy computer. An empty `hold` takes it back.
void IOKitTestHoldSelector(const char* serviceClass, uint32_t selector, std::function<void()> hold);
