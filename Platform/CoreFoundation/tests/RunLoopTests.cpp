// Run loops: sources signalled from other threads, timers and timeouts on virtual machine time, stop and modes.
#include <CoreFoundation/CoreFoundation.h>
#include <Machine/Clock.h>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace {

using Machine::Clock;
using Machine::kNanosPerSecond;

// What a source's callbacks saw.
struct SourceLog {
    // The counters are atomic because the callbacks may run on a loop thread while the test thread
    // reads them.
    std::atomic<int> scheduled{0};
    std::atomic<int> cancelled{0};
    std::atomic<int> performed{0};
    // Not atomic: it is written before the promise is fulfilled, and the test reads it only after
    // joining the loop thread.
    std::thread::id performedOn;
    std::promise<void> firstPerform;
};

// The source keeps a bare pointer to the log, so the log must outlive the last callback, including
// the cancel. The caller owns the returned source.
CFRunLoopSourceRef makeSource(SourceLog& log)
{
    CFRunLoopSourceContext context{};
    context.info = &log;
    context.schedule = [](void* info, CFRunLoopRef, CFStringRef) { ++static_cast<SourceLog*>(info)->scheduled; };
    context.cancel = [](void* info, CFRunLoopRef, CFStringRef) { ++static_cast<SourceLog*>(info)->cancelled; };
    context.perform = [](void* info) {
        auto* log = static_cast<SourceLog*>(info);
        log->performedOn = std::this_thread::get_id();
        // Only the first call fulfils the promise, since setting it a second time would throw.
        if (log->performed++ == 0)
            log->firstPerform.set_value();
    };
    return CFRunLoopSourceCreate(nullptr, 0, &context);
}

void countFire(CFRunLoopTimerRef, void* info)
{
    ++*static_cast<std::atomic<int>*>(info);
}

// The first firing is given relative to the current time, which in these tests is virtual. An
// interval of 0 makes a one-shot timer; the counter must outlive the timer's firings.
CFRunLoopTimerRef makeTimer(double inSeconds, double interval, std::atomic<int>& fired)
{
    CFRunLoopTimerContext context{};
    context.info = &fired;
    return CFRunLoopTimerCreate(nullptr, CFAbsoluteTimeGetCurrent() + inSeconds, interval, 0, 0, countFire, &context);
}

class RunLoopTest : public testing::Test {
protected:
    void SetUp() override { Clock::get().useVirtualTime(false); }
    // The clock is shared by the process, so real time is restored for whatever runs next.
    void TearDown() override { Clock::get().useRealTime(); }
};

TEST_F(RunLoopTest, SourceSignalledFromAnotherThreadRunsOnTheLoopThreadAndIsCancelledWhenThatThreadEnds)
{
    SourceLog log;
    CFRunLoopSourceRef source = makeSource(log);
    std::promise<CFRunLoopRef> loopReady;
    std::thread loopThread([&] {
        // Added before the loop is handed over, so the schedule callback has already run when the
        // test thread looks at the count.
        CFRunLoopAddSource(CFRunLoopGetCurrent(), source, kCFRunLoopDefaultMode);
        loopReady.set_value(CFRunLoopGetCurrent());
        CFRunLoopRun();
    });
    CFRunLoopRef loop = loopReady.get_future().get();
    EXPECT_EQ(log.scheduled, 1);

    // No separate wake-up call follows. The signal must take effect whether the loop is already
    // waiting or has not started running.
    CFRunLoopSourceSignal(source);
    log.firstPerform.get_future().get();
    CFRunLoopStop(loop);  // the loop is running: it performed the source
    // Taken before the join, because a joined thread object no longer has an id.
    std::thread::id loopThreadId = loopThread.get_id();
    loopThread.join();

    EXPECT_EQ(log.performed, 1);
    EXPECT_EQ(log.performedOn, loopThreadId);
    // Nobody removed the source; the end of the thread took its loop away, and that must call
    // cancel once.
    EXPECT_EQ(log.cancelled, 1);
    // Only the creator's reference is left, so the loop has released its own.
    EXPECT_EQ(CFGetRetainCount(source), 1);
    CFRelease(source);
}

TEST_F(RunLoopTest, RepeatingTimerFiresAtEachIntervalOfVirtualTime)
{
    std::atomic<int> fired{0};
    CFRunLoopTimerRef timer = makeTimer(1.0, 1.0, fired);
    std::promise<CFRunLoopRef> loopReady;
    Clock::ThreadTicket ticket;  // the machine counts the loop thread from here, so advancing waits for it
    // The ticket is moved in and then out again, and moving out of a capture requires a mutable
    // lambda.
    std::thread loopThread([&, ticket = std::move(ticket)]() mutable {
        Clock::ThreadScope machineThread(std::move(ticket));
        CFRunLoopAddTimer(CFRunLoopGetCurrent(), timer, kCFRunLoopCommonModes);
        loopReady.set_value(CFRunLoopGetCurrent());
        CFRunLoopRun();
    });
    CFRunLoopRef loop = loopReady.get_future().get();

    // One nanosecond short of the first firing, so a timer that rounds would fire early here.
    Clock::get().advance(kNanosPerSecond - 1);
    EXPECT_EQ(fired, 0);
    Clock::get().advance(1);
    EXPECT_EQ(fired, 1);
    // The time goes from 1.0 to 3.5 seconds and passes the firings at 2 and 3, which makes three.
    // The next is due at 4.0, half a second away.
    Clock::get().advance(2 * kNanosPerSecond + kNanosPerSecond / 2);
    EXPECT_EQ(fired, 3);
    EXPECT_NEAR(CFRunLoopTimerGetNextFireDate(timer) - CFAbsoluteTimeGetCurrent(), 0.5, 1e-9);

    // A new fire date wakes the waiting loop.
    CFRunLoopTimerSetNextFireDate(timer, CFAbsoluteTimeGetCurrent() + 0.25);
    // The time reaches 3.75, exactly the new date, well before the old one at 4.0.
    Clock::get().advance(kNanosPerSecond / 4);
    EXPECT_EQ(fired, 4);

    CFRunLoopStop(loop);
    loopThread.join();
    EXPECT_TRUE(CFRunLoopTimerIsValid(timer));  // the loop went away, the timer did not
    CFRelease(timer);
}

// One row of the test below: how the mode is set up before the run, then the result and the
// duration to expect.
struct RunCase {
    const char* name;
    bool addIdleSource;
    bool signalFirst;
    bool returnAfterSource;
    double oneShotTimerIn;  // seconds, 0 for none
    bool stopBeforeRun;
    CFRunLoopRunResult expected;
    double elapsed;         // seconds of machine time the run took
};

TEST_F(RunLoopTest, RunInModeEndsForEachReasonAfterTheRightMachineTime)
{
    const RunCase cases[] = {
        {"nothing to run", false, false, false, 0, false, kCFRunLoopRunFinished, 0},
        {"idle source times out", true, false, false, 0, false, kCFRunLoopRunTimedOut, 5},
        {"signalled source returns at once", true, true, true, 0, false, kCFRunLoopRunHandledSource, 0},
        {"signalled source without return waits", true, true, false, 0, false, kCFRunLoopRunTimedOut, 5},
        {"spent one-shot timer leaves the mode empty", false, false, false, 2, false, kCFRunLoopRunFinished, 2},
        {"stop before the run is ignored", true, false, false, 0, true, kCFRunLoopRunTimedOut, 5},
    };
    Clock::get().setAutoAdvance(true);  // the run waits on the clock, which jumps to its deadlines
    CFRunLoopRef loop = CFRunLoopGetCurrent();
    // The rows share one mode name, so each must leave the mode empty for the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SourceLog log;
        CFRunLoopSourceRef source = makeSource(log);
        std::atomic<int> fired{0};
        CFRunLoopTimerRef timer = c.oneShotTimerIn ? makeTimer(c.oneShotTimerIn, 0, fired) : nullptr;
        if (c.addIdleSource)
            CFRunLoopAddSource(loop, source, CFSTR("test mode"));
        if (timer)
            CFRunLoopAddTimer(loop, timer, CFSTR("test mode"));
        if (c.signalFirst)
            CFRunLoopSourceSignal(source);
        if (c.stopBeforeRun)
            CFRunLoopStop(loop);

        Machine::Time start = Clock::get().now();
        // The limit is 5 seconds, which is why the rows that time out expect exactly 5. The row
        // with the one-shot timer ends at 2, when the mode has nothing left to wait for.
        EXPECT_EQ(CFRunLoopRunInMode(CFSTR("test mode"), 5.0, c.returnAfterSource), c.expected);
        EXPECT_EQ(Clock::get().now() - start, Machine::Time(c.elapsed * kNanosPerSecond));
        EXPECT_EQ(log.performed, c.signalFirst ? 1 : 0);
        if (timer) {
            EXPECT_EQ(fired, 1);
            // A timer without an interval becomes invalid once it has fired.
            EXPECT_FALSE(CFRunLoopTimerIsValid(timer));
            CFRelease(timer);
        }
        // Invalidating also takes the source out of the mode, so the next row starts empty.
        CFRunLoopSourceInvalidate(source);
        EXPECT_FALSE(CFRunLoopContainsSource(loop, source, CFSTR("test mode")));
        CFRelease(source);
    }
}

// A stop is the run's that was innermost when it came: a run started after it inside a callout of the stopped run
// runs its own time, and the stopped run returns once the callout is done.
TEST_F(RunLoopTest, StopIsKeptByTheRunItCameToNotTakenByARunStartedInsideIt)
{
    Clock::get().setAutoAdvance(true);
    CFRunLoopRef loop = CFRunLoopGetCurrent();
    SourceLog log;
    // Never signalled. It keeps the mode from running empty once the one-shot timer is spent, so
    // the inner run can last its full time.
    CFRunLoopSourceRef idle = makeSource(log);
    CFRunLoopAddSource(loop, idle, kCFRunLoopDefaultMode);
    CFRunLoopRunResult inner = 0;
    CFRunLoopTimerContext context{};
    context.info = &inner;
    CFRunLoopTimerRef timer = CFRunLoopTimerCreate(
        nullptr, CFAbsoluteTimeGetCurrent() + 1, 0, 0, 0,
        [](CFRunLoopTimerRef, void* info) {
            // The stop is aimed at the outer run, the only one active at this point; the inner run
            // starts after it and must not consume it.
            CFRunLoopStop(CFRunLoopGetCurrent());
            *static_cast<CFRunLoopRunResult*>(info) = CFRunLoopRunInMode(kCFRunLoopDefaultMode, 2.0, false);
        },
        &context);
    CFRunLoopAddTimer(loop, timer, kCFRunLoopDefaultMode);

    Machine::Time start = Clock::get().now();
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 10.0, false), kCFRunLoopRunStopped);
    EXPECT_EQ(inner, kCFRunLoopRunTimedOut);
    // The timer fires after 1 second and the inner run takes 2, so the outer run ends at 3 of its
    // 10 seconds.
    EXPECT_EQ(Clock::get().now() - start, 3 * kNanosPerSecond);
    CFRelease(timer);
    CFRunLoopSourceInvalidate(idle);
    CFRelease(idle);
}

TEST_F(RunLoopTest, CommonModesReachModesAddedLater)
{
    SourceLog log;
    CFRunLoopSourceRef source = makeSource(log);
    CFRunLoopRef loop = CFRunLoopGetCurrent();
    // The modal mode is not common yet, so adding it on the next line has to bring the source
    // along.
    CFRunLoopAddSource(loop, source, kCFRunLoopCommonModes);
    CFRunLoopAddCommonMode(loop, CFSTR("modal"));
    EXPECT_TRUE(CFRunLoopContainsSource(loop, source, kCFRunLoopDefaultMode));
    EXPECT_TRUE(CFRunLoopContainsSource(loop, source, CFSTR("modal")));
    // Scheduled once for the default mode and once for the modal one.
    EXPECT_EQ(log.scheduled, 2);

    CFRunLoopSourceSignal(source);
    // With a limit of 0 the run makes a single pass, which is enough for a source that is already
    // signalled.
    EXPECT_EQ(CFRunLoopRunInMode(CFSTR("modal"), 0, true), kCFRunLoopRunHandledSource);
    CFRunLoopRemoveSource(loop, source, kCFRunLoopCommonModes);
    EXPECT_FALSE(CFRunLoopContainsSource(loop, source, CFSTR("modal")));
    // One removal from the common modes cancels the source in both of them.
    EXPECT_EQ(log.cancelled, 2);
    EXPECT_EQ(CFGetRetainCount(source), 1);
    CFRelease(source);
}

}  // namespace
