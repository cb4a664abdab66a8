// The shared application of the AppKit tests, on the virtual clock that jumps whenever the program waits.
#pragma once

#include <AppKit/NSApplication.h>
#include <CoreFoundation/CoreFoundation.h>
#include <Machine/Clock.h>

#include <functional>

namespace AppKitTest {

inline NSApplication* application()
{
    Machine::Clock::get().useVirtualTime(true);
    return NSApplication::sharedApplication();
}

inline double secondsNow()
{
    return double(Machine::Clock::get().now()) / double(Machine::kNanosPerSecond);
}

// A one-shot timer on the main run loop, `seconds` from now, in the mode given.
inline void afterOnMainLoop(double seconds, std::function<void()> work, CFStringRef mode = kCFRunLoopCommonModes)
{
    struct Box {
        std::function<void()> work;
    };
    CFRunLoopTimerContext context{};
    context.info = new Box{std::move(work)};
    context.release = [](const void* info) { delete static_cast<const Box*>(info); };
    CFRunLoopTimerRef timer = CFRunLoopTimerCreate(
        nullptr, CFAbsoluteTimeGetCurrent() + seconds, 0, 0, 0,
        [](CFRunLoopTimerRef, void* info) { static_cast<Box*>(info)->work(); }, &context);
    CFRunLoopAddTimer(CFRunLoopGetMain(), timer, mode);
    CFRelease(timer);
}

}  // namespace AppKitTest
