// Run loops: each thread's CFRunLoop as an object, with the modes of the platform and work performed on it from
// any thread.
#pragma once

#include <Foundation/NSObject.h>
#include <Foundation/NSTimer.h>

#include <CoreFoundation/CFRunLoop.h>
#include <Machine/Clock.h>

#include <functional>
#include <mutex>
#include <vector>

class NSDate;

extern NSString* const NSDefaultRunLoopMode;        // "kCFRunLoopDefaultMode"
extern NSString* const NSRunLoopCommonModes;        // "kCFRunLoopCommonModes"
extern NSString* const NSModalPanelRunLoopMode;     // "NSModalPanelRunLoopMode"
extern NSString* const NSEventTrackingRunLoopMode;  // "NSEventTrackingRunLoopMode"

class NSRunLoop : public NSObject {
public:
    // The calling thread's loop (made on first use) and the main thread's. Each loop's common modes are the
    // default, modal-panel and event-tracking modes.
    static NSRunLoop* currentRunLoop();
    static NSRunLoop* mainRunLoop();
    CFRunLoopRef getCFRunLoop() const { return m_loop; }
    // Nil when the loop does not run.
    NSString* currentMode() const;

    void addTimer(NSTimer* timer, NSString* mode);

    // Runs the default mode until it has no source and no timer left.
    void run();
    // Runs the mode once: until a source was handled, the date came or the loop was stopped. False when the
    // mode has nothing to wait for.
    bool runMode(NSString* mode, const NSDate* limitDate);
    // Runs the default mode until the date.
    void runUntilDate(const NSDate* limitDate);

    // Queues `work` to run on this loop's thread in the common modes, in the order queued. With
    // `waitUntilDone` the caller waits until it ran; on the loop's own thread it then runs at once.
    void perform(std::function<void()> work, bool waitUntilDone);

    ~NSRunLoop() override;

private:
    friend class NSRunLoopRegistry;
    explicit NSRunLoop(CFRunLoopRef loop);
    bool runModeUntil(NSString* mode, Machine::Time deadline);
    struct Performer;
    CFRunLoopRef m_loop;
    Performer* m_performer;
    std::mutex m_timersMutex;
    std::vector<NSRef<NSTimer>> m_timers;  // kept while valid, invalidated when the loop goes
};
