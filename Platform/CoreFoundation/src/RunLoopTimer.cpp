// CFRunLoopTimer: one-shot and repeating timers on the machine clock, fired by the loop they are in.
#include "RunLoop.h"

#include "Time.h"

#include <cstdio>

namespace CF {

namespace {

// Creates timers, moves their next fire date and detaches them from their loop. Dates come in as
// absolute times and are held as machine time, converted back when read. A timer points to at most
// one loop; that pointer and the fire time are guarded by the timer's mutex, while validity is an
// atomic flag. Calls into the loop are made after the mutex is released, on a loop retained
// through retainedLoop.
std::string describeTimer(CFTypeRef object)
{
    auto* timer = static_cast<const CFRunLoopTimerObject*>(object);
    char text[96];
    std::snprintf(text, sizeof(text), "<CFRunLoopTimer %p>{interval = %g, valid = %s}", object, timer->interval,
                  timer->valid.load() ? "Yes" : "No");
    return text;
}

constexpr TypeClass kRunLoopTimerClass{kRunLoopTimerTypeId, deleteAs<CFRunLoopTimerObject>, nullptr, nullptr,
                                       describeTimer};

// The loop the timer is in, retained for the caller, or nullptr; `forget` also detaches the timer from it.
CFRunLoopObject* retainedLoop(CFRunLoopTimerObject* timer, bool forget)
{
    std::lock_guard<std::mutex> lock(timer->mutex);
    CFRunLoopObject* loop = timer->loop;
    // Retaining under the mutex keeps another thread from clearing the pointer between the read
    // and the retain.
    if (loop)
        CFRetain(loop);
    if (forget)
        timer->loop = nullptr;
    return loop;
}

}  // namespace

void timerLeft(CFRunLoopTimerObject* timer, CFRunLoopObject* loop)
{
    // The link to the loop goes only once isMember no longer finds the timer there, so leaving one
    // of several modes does not detach it.
    if (isMember(loop, timer))
        return;
    std::lock_guard<std::mutex> lock(timer->mutex);
    // The timer may by now be detached or linked to another loop, and that newer state must stay.
    if (timer->loop == loop)
        timer->loop = nullptr;
}

}  // namespace CF

// A zero, negative or NaN interval is stored as 0, so -2.5 reads back as 0. The nanosecond count
// is worked out separately from the raw argument.
CFRunLoopTimerObject::CFRunLoopTimerObject(Machine::Time firstFire, CFTimeInterval repeatInterval, CFIndex timerOrder,
                                           CFRunLoopTimerCallBack timerCallout,
                                           const CFRunLoopTimerContext& timerContext)
    : Object(&CF::kRunLoopTimerClass), interval(repeatInterval > 0 ? repeatInterval : 0),
      intervalNanos(CF::nanosIn(repeatInterval)), order(timerOrder), callout(timerCallout), context(timerContext),
      fireTime(firstFire)
{
    if (context.retain)
        context.info = const_cast<void*>(context.retain(context.info));
}

CFRunLoopTimerObject::~CFRunLoopTimerObject()
{
    if (context.release)
        context.release(context.info);
}

CFTypeID CFRunLoopTimerGetTypeID(void)
{
    return CF::kRunLoopTimerTypeId;
}

CFRunLoopTimerRef CFRunLoopTimerCreate(CFAllocatorRef, CFAbsoluteTime fireDate, CFTimeInterval interval, CFOptionFlags,
                                       CFIndex order, CFRunLoopTimerCallBack callout, CFRunLoopTimerContext* context)
{
    if (!callout) {
        CF::report("CFRunLoopTimerCreate", "NULL callout");
        return nullptr;
    }
    // Stands in for a NULL context: all fields are zero, so there is no info and no retain or
    // release callback to run.
    CFRunLoopTimerContext none{};
    if (context && context->version != 0) {
        CF::report("CFRunLoopTimerCreate", "unknown context version");
        return nullptr;
    }
    return new CFRunLoopTimerObject(CF::machineTimeAt(fireDate), interval, order, callout, context ? *context : none);
}

CFAbsoluteTime CFRunLoopTimerGetNextFireDate(CFRunLoopTimerRef timer)
{
    auto* object = CF::as<CFRunLoopTimerObject>(timer, "CFRunLoopTimerGetNextFireDate");
    if (!object)
        return 0;
    std::lock_guard<std::mutex> lock(object->mutex);
    // An invalid timer and one whose fire time is kForever both give 0 rather than a converted
    // date.
    return object->valid.load() && object->fireTime != Machine::kForever ? CF::absoluteTimeAt(object->fireTime) : 0;
}

void CFRunLoopTimerSetNextFireDate(CFRunLoopTimerRef timer, CFAbsoluteTime fireDate)
{
    auto* object = CF::as<CFRunLoopTimerObject>(timer, "CFRunLoopTimerSetNextFireDate");
    if (!object || !object->valid.load())
        return;
    {
        // This scope must close before retainedLoop is called, because that locks the same
        // non-recursive mutex and would deadlock.
        std::lock_guard<std::mutex> lock(object->mutex);
        object->fireTime = CF::machineTimeAt(fireDate);
    }
    if (CFRunLoopObject* loop = CF::retainedLoop(object, false)) {
        loop->wakeUp();  // the new date may come before the loop's current wait ends
        CFRelease(loop);
    }
}

CFTimeInterval CFRunLoopTimerGetInterval(CFRunLoopTimerRef timer)
{
    auto* object = CF::as<CFRunLoopTimerObject>(timer, "CFRunLoopTimerGetInterval");
    return object ? object->interval : 0;
}

Boolean CFRunLoopTimerDoesRepeat(CFRunLoopTimerRef timer)
{
    auto* object = CF::as<CFRunLoopTimerObject>(timer, "CFRunLoopTimerDoesRepeat");
    // Decided by the nanosecond count, not by the interval that CFRunLoopTimerGetInterval returns.
    return object && object->intervalNanos != 0;
}

CFIndex CFRunLoopTimerGetOrder(CFRunLoopTimerRef timer)
{
    auto* object = CF::as<CFRunLoopTimerObject>(timer, "CFRunLoopTimerGetOrder");
    return object ? object->order : 0;
}

void CFRunLoopTimerGetContext(CFRunLoopTimerRef timer, CFRunLoopTimerContext* context)
{
    auto* object = CF::as<CFRunLoopTimerObject>(timer, "CFRunLoopTimerGetContext");
    if (object && context)
        *context = object->context;
}

void CFRunLoopTimerInvalidate(CFRunLoopTimerRef timer)
{
    auto* object = CF::as<CFRunLoopTimerObject>(timer, "CFRunLoopTimerInvalidate");
    // The exchange lets one caller through; a repeated or concurrent invalidation returns here.
    if (!object || !object->valid.exchange(false))
        return;
    // Leaving the loop may drop the last other reference, so the timer holds one on itself until
    // the end.
    CFRetain(object);
    // Fetches the loop and clears the timer's pointer under one lock, so no other thread sees the
    // timer half detached.
    if (CFRunLoopObject* loop = CF::retainedLoop(object, true)) {
        {
            CF::ReleaseLater later;
            CF::leave(loop, object, std::string(CF::kAllModesName), later);
        }
        CFRelease(loop);
    }
    CFRelease(object);
}

Boolean CFRunLoopTimerIsValid(CFRunLoopTimerRef timer)
{
    auto* object = CF::as<CFRunLoopTimerObject>(timer, "CFRunLoopTimerIsValid");
    return object && object->valid.load();
}
