// Work performed on another thread's run loop, or later on this one.
#include <Foundation/NSObject.h>

#include <Foundation/NSRunLoop.h>
#include <Foundation/NSString.h>
#include <Foundation/NSThread.h>
#include <Foundation/NSTimer.h>

#include "Constants.h"

// Hands a closure to the main run loop, to a given thread's or, after a delay, to the current one
// through a one-shot timer, with the receiver held by the closure's captured reference.
void NSObject::performSelectorOnMainThread(std::function<void()> work, bool waitUntilDone)
{
    NSRef<NSObject> keep(this);
    NSRunLoop::mainRunLoop()->perform([keep, work = std::move(work)] { work(); }, waitUntilDone);
}

void NSObject::performSelector(std::function<void()> work, NSThread* onThread, bool waitUntilDone)
{
    NSRunLoop* loop = onThread ? onThread->runLoop() : nullptr;
    // Another thread has no run loop before runBody() sets it or after the thread finishes. The
    // call then returns at once, even with waitUntilDone.
    if (!loop) {
        Foundation::report("performSelector:onThread:", "the thread is not running; the work is dropped");
        return;
    }
    NSRef<NSObject> keep(this);
    loop->perform([keep, work = std::move(work)] { work(); }, waitUntilDone);
}

void NSObject::performSelector(std::function<void()> work, double afterDelay)
{
    NSRef<NSObject> keep(this);
    // A delay of 0 still does not run the work inside this call: the timer raises it to 0.0001
    // seconds and needs this thread's run loop to run.
    NSTimer::scheduledTimerWithTimeInterval(afterDelay, false, [keep, work = std::move(work)](NSTimer*) { work(); });
}
