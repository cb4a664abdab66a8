// Run loops: one per thread, running version-0 sources and timers in named modes, timed by the machine clock.
#pragma once

#include <CoreFoundation/CFBase.h>
#include <CoreFoundation/CFDate.h>

CF_EXTERN_C_BEGIN

typedef struct CFRunLoopObject* CFRunLoopRef;
typedef struct CFRunLoopSourceObject* CFRunLoopSourceRef;
typedef struct CFRunLoopTimerObject* CFRunLoopTimerRef;
typedef CFStringRef CFRunLoopMode;

typedef SInt32 CFRunLoopRunResult;
enum {
    kCFRunLoopRunFinished = 1,       // the mode has no source and no timer
    kCFRunLoopRunStopped = 2,        // CFRunLoopStop
    kCFRunLoopRunTimedOut = 3,       // the time given ran out
    kCFRunLoopRunHandledSource = 4,  // a source was performed and the caller asked to return after one
};

extern const CFStringRef kCFRunLoopDefaultMode;
// Adding to or removing from this pseudo-mode acts on every common mode (the default mode and those added with
// CFRunLoopAddCommonMode), now and later.
extern const CFStringRef kCFRunLoopCommonModes;

CFTypeID CFRunLoopGetTypeID(void);
// The calling thread's run loop, made on first use and torn down when the thread ends (its sources and timers
// are removed, with their cancel callbacks). The main thread's run loop lives as long as the process.
CFRunLoopRef CFRunLoopGetCurrent(void);
CFRunLoopRef CFRunLoopGetMain(void);
CFStringRef CFRunLoopCopyCurrentMode(CFRunLoopRef loop);
void CFRunLoopAddCommonMode(CFRunLoopRef loop, CFStringRef mode);

// Runs the current thread's loop in the default mode until stopped or left with nothing to run.
void CFRunLoopRun(void);
// Runs the current thread's loop in a mode for at most `seconds` of machine time (0: one pass over what is due).
// Runs may nest; each has its own mode.
CFRunLoopRunResult CFRunLoopRunInMode(CFStringRef mode, CFTimeInterval seconds, Boolean returnAfterSourceHandled);
// Ends the innermost run of the loop in progress. A stop while the loop does not run is ignored: it does not end
// a later run.
void CFRunLoopStop(CFRunLoopRef loop);
void CFRunLoopWakeUp(CFRunLoopRef loop);
Boolean CFRunLoopIsWaiting(CFRunLoopRef loop);

// Sources. Only version-0 sources exist: another thread signals one, and the loop performs it on its own thread.
typedef struct {
    CFIndex version;  // 0
    void* info;
    const void* (*retain)(const void* info);
    void (*release)(const void* info);
    CFStringRef (*copyDescription)(const void* info);
    Boolean (*equal)(const void* info1, const void* info2);
    CFHashCode (*hash)(const void* info);
    void (*schedule)(void* info, CFRunLoopRef loop, CFStringRef mode);  // after it was added to a loop's mode
    void (*cancel)(void* info, CFRunLoopRef loop, CFStringRef mode);    // after it left a loop's mode
    void (*perform)(void* info);                                        // on the loop's thread, once per signal
} CFRunLoopSourceContext;

CFTypeID CFRunLoopSourceGetTypeID(void);
CFRunLoopSourceRef CFRunLoopSourceCreate(CFAllocatorRef allocator, CFIndex order, CFRunLoopSourceContext* context);
CFIndex CFRunLoopSourceGetOrder(CFRunLoopSourceRef source);
void CFRunLoopSourceGetContext(CFRunLoopSourceRef source, CFRunLoopSourceContext* context);
// Marks the source ready to perform and wakes every loop it is scheduled in; safe from any thread. Signals that
// come before the loop performs it are merged into one perform; one that comes during the perform is kept.
void CFRunLoopSourceSignal(CFRunLoopSourceRef source);
// Removes the source from every loop and mode it is in; it performs no more.
void CFRunLoopSourceInvalidate(CFRunLoopSourceRef source);
Boolean CFRunLoopSourceIsValid(CFRunLoopSourceRef source);

void CFRunLoopAddSource(CFRunLoopRef loop, CFRunLoopSourceRef source, CFStringRef mode);
void CFRunLoopRemoveSource(CFRunLoopRef loop, CFRunLoopSourceRef source, CFStringRef mode);
Boolean CFRunLoopContainsSource(CFRunLoopRef loop, CFRunLoopSourceRef source, CFStringRef mode);

// Timers fire on the loop's thread once the machine clock reaches their fire date; a repeating timer that fell
// behind fires once and goes on at its next date in the future. A one-shot timer is invalidated after it fired
// unless its callout set a new fire date.
typedef void (*CFRunLoopTimerCallBack)(CFRunLoopTimerRef timer, void* info);
typedef struct {
    CFIndex version;  // 0
    void* info;
    const void* (*retain)(const void* info);
    void (*release)(const void* info);
    CFStringRef (*copyDescription)(const void* info);
} CFRunLoopTimerContext;

CFTypeID CFRunLoopTimerGetTypeID(void);
// An interval of 0 or less makes a one-shot timer. The flags are unused.
CFRunLoopTimerRef CFRunLoopTimerCreate(CFAllocatorRef allocator, CFAbsoluteTime fireDate, CFTimeInterval interval,
                                       CFOptionFlags flags, CFIndex order, CFRunLoopTimerCallBack callout,
                                       CFRunLoopTimerContext* context);
CFAbsoluteTime CFRunLoopTimerGetNextFireDate(CFRunLoopTimerRef timer);
void CFRunLoopTimerSetNextFireDate(CFRunLoopTimerRef timer, CFAbsoluteTime fireDate);
CFTimeInterval CFRunLoopTimerGetInterval(CFRunLoopTimerRef timer);
Boolean CFRunLoopTimerDoesRepeat(CFRunLoopTimerRef timer);
CFIndex CFRunLoopTimerGetOrder(CFRunLoopTimerRef timer);
void CFRunLoopTimerGetContext(CFRunLoopTimerRef timer, CFRunLoopTimerContext* context);
void CFRunLoopTimerInvalidate(CFRunLoopTimerRef timer);
Boolean CFRunLoopTimerIsValid(CFRunLoopTimerRef timer);

// A timer belongs to one run loop at a time (in any of its modes); adding it to a second one is refused.
void CFRunLoopAddTimer(CFRunLoopRef loop, CFRunLoopTimerRef timer, CFStringRef mode);
void CFRunLoopRemoveTimer(CFRunLoopRef loop, CFRunLoopTimerRef timer, CFStringRef mode);
Boolean CFRunLoopContainsTimer(CFRunLoopRef loop, CFRunLoopTimerRef timer, CFStringRef mode);

CF_EXTERN_C_END
