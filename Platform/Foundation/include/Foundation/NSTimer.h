// Timers of a run loop: a block or a target's action, once or repeating, fired in the modes they were added to.
#pragma once

#include <Foundation/NSDate.h>
#include <Foundation/NSObject.h>

#include <CoreFoundation/CFRunLoop.h>

#include <functional>
#include <mutex>

class NSTimer : public NSObject {
public:
    using Block = std::function<void(NSTimer* timer)>;

    NSTimer(NSTimeInterval interval, Block block, id userInfo, bool repeats);
    ~NSTimer() override;

    // A timer not yet in a run loop (add it with NSRunLoop::addTimer), and one added to the current thread's
    // loop in the default mode. The target's action gets the timer as its sender; target and user info are
    // retained until the timer is invalidated. Intervals under 0.1 ms count as 0.1 ms.
    static NSTimer* timerWithTimeInterval(NSTimeInterval interval, bool repeats, Block block);
    static NSTimer* timerWithTimeInterval(NSTimeInterval interval, id target, SEL selector, id userInfo, bool repeats);
    static NSTimer* scheduledTimerWithTimeInterval(NSTimeInterval interval, bool repeats, Block block);
    static NSTimer* scheduledTimerWithTimeInterval(NSTimeInterval interval, id target, SEL selector, id userInfo,
                                                   bool repeats);

    // Runs the action now; a one-shot timer is then invalidated.
    void fire();
    // Removes the timer from every loop and lets go of its target and user info. (A loop keeps the timers added
    // to it until they are invalidated, or until the loop's thread ends.)
    void invalidate();
    bool isValid() const;
    NSTimeInterval timeInterval() const { return m_repeats ? m_interval : 0; }
    NSDate* fireDate() const;
    void setFireDate(const NSDate* date);
    id userInfo() const;

private:
    friend class NSRunLoop;
    void scheduleIn(CFRunLoopRef loop, NSString* mode);
    static void callout(CFRunLoopTimerRef timer, void* info);
    NSTimeInterval m_interval;
    bool m_repeats;
    mutable std::mutex m_mutex;  // the block and user info, which invalidate may drop from another thread
    Block m_block;
    NSRef<NSObject> m_userInfo;
    CFRunLoopTimerRef m_timer;
};
