// Timers over CFRunLoopTimer.
#include <Foundation/NSTimer.h>

#include <Foundation/NSRunLoop.h>
#include <Foundation/NSString.h>

#include <algorithm>

namespace {

// Wraps a CFRunLoopTimer so that a block, or a target's selector, runs from a run loop. The CF
// timer carries a bare pointer to its NSTimer, and callout() follows it to fire(), which runs the
// block and then ends a one-shot timer. Validity is kept by the CF timer alone, while m_mutex
// guards the block and the user info that invalidate() clears.
constexpr NSTimeInterval kShortestInterval = 0.0001;

}  // namespace

// The interval is raised to the floor because CF takes a repeat interval of 0 as one-shot: a
// repeating timer asked for 0 seconds gets 0.0001 and keeps repeating.
NSTimer::NSTimer(NSTimeInterval interval, Block block, id userInfo, bool repeats)
    : m_interval(std::max(interval, kShortestInterval)), m_repeats(repeats), m_block(std::move(block)),
      m_userInfo(userInfo)
{
    // The retain and release callbacks stay null, so the CF timer does not own this object.
    CFRunLoopTimerContext context{};
    context.info = this;
    m_timer = CFRunLoopTimerCreate(nullptr, CFAbsoluteTimeGetCurrent() + m_interval, repeats ? m_interval : 0, 0, 0,
                                   callout, &context);
}

NSTimer::~NSTimer()
{
    // A run loop may still hold the CF timer after the release below, and its callout would then
    // use a destroyed object.
    CFRunLoopTimerInvalidate(m_timer);
    CFRelease(m_timer);
}

NSTimer* NSTimer::timerWithTimeInterval(NSTimeInterval interval, bool repeats, Block block)
{
    return NSAutoreleased<NSTimer>(interval, std::move(block), nullptr, repeats);
}

NSTimer* NSTimer::timerWithTimeInterval(NSTimeInterval interval, id target, SEL selector, id userInfo, bool repeats)
{
    // Captured by the block, so the target lives until invalidate() drops the block. A null
    // selector gives a timer that fires without doing anything.
    NSRef<NSObject> retainedTarget(target);
    Block block = [retainedTarget, selector](NSTimer* timer) {
        if (selector)
            selector(timer);
    };
    return NSAutoreleased<NSTimer>(interval, std::move(block), userInfo, repeats);
}

NSTimer* NSTimer::scheduledTimerWithTimeInterval(NSTimeInterval interval, bool repeats, Block block)
{
    NSTimer* timer = timerWithTimeInterval(interval, repeats, std::move(block));
    NSRunLoop::currentRunLoop()->addTimer(timer, NSDefaultRunLoopMode);
    return timer;
}

NSTimer* NSTimer::scheduledTimerWithTimeInterval(NSTimeInterval interval, id target, SEL selector, id userInfo,
                                                 bool repeats)
{
    NSTimer* timer = timerWithTimeInterval(interval, target, std::move(selector), userInfo, repeats);
    NSRunLoop::currentRunLoop()->addTimer(timer, NSDefaultRunLoopMode);
    return timer;
}

void NSTimer::scheduleIn(CFRunLoopRef loop, NSString* mode)
{
    if (isValid())
        CFRunLoopAddTimer(loop, m_timer, mode->cfString());
}

void NSTimer::callout(CFRunLoopTimerRef, void* info)
{
    auto* timer = static_cast<NSTimer*>(info);
    timer->fire();
}

void NSTimer::fire()
{
    if (!isValid())
        return;
    // The block may drop the last other reference to this timer, which is still needed below.
    NSRef<NSTimer> keep(this);
    Block block;
    {
        // Copied under the lock but called outside it: the block may call invalidate(), which
        // takes the same non-recursive mutex, and the copy keeps its captures alive meanwhile.
        std::lock_guard<std::mutex> hold(m_mutex);
        block = m_block;
    }
    if (block)
        block(this);
    // Also cancels the pending CF firing when fire() was called by hand.
    if (!m_repeats)
        invalidate();
}

void NSTimer::invalidate()
{
    CFRunLoopTimerInvalidate(m_timer);
    // Swapped out under the lock and destroyed after it is released, since destroying the captures
    // may run code that comes back to this timer. A second call swaps empty values.
    Block none;
    NSRef<NSObject> userInfo;
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        std::swap(none, m_block);
        std::swap(userInfo, m_userInfo);
    }
}

id NSTimer::userInfo() const
{
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_userInfo.get();
}

bool NSTimer::isValid() const
{
    return CFRunLoopTimerIsValid(m_timer);
}

NSDate* NSTimer::fireDate() const
{
    return NSDate::dateWithTimeIntervalSinceReferenceDate(CFRunLoopTimerGetNextFireDate(m_timer));
}

void NSTimer::setFireDate(const NSDate* date)
{
    CFRunLoopTimerSetNextFireDate(m_timer, date->timeIntervalSinceReferenceDate());
}
