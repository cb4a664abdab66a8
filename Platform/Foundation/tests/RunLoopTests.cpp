// Threads, run loops, timers, performs and conditions on the virtual machine clock.
#include <Foundation/Foundation.h>

#include <Machine/Clock.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <vector>

namespace {

using Machine::Clock;
using Machine::kNanosPerSecond;

// Puts the process-wide clock on virtual time for each test, so waits of seconds can be checked to
// the exact nanosecond, and restores real time afterwards for other tests. The pool is a member,
// so autoreleased objects last until the fixture is destroyed, after TearDown.
class RunLoopTest : public testing::Test {
protected:
    void SetUp() override { Clock::get().useVirtualTime(true); }
    void TearDown() override { Clock::get().useRealTime(); }
    NSAutoreleasePool pool;
};

// Runs the main loop's default mode until `done`.
void runMainUntil(const std::atomic<bool>& done)
{
    // The 60 seconds only bound a single pass; the flag is read again whenever runMode returns, so
    // it should be set by work that this loop runs.
    while (!done)
        NSRunLoop::mainRunLoop()->runMode(NSDefaultRunLoopMode, NSDate::dateWithTimeIntervalSinceNow(60));
}

TEST_F(RunLoopTest, PerformOnMainWithAndWithoutWaitingFromAnotherThread)
{
    std::atomic<bool> done{false};
    std::vector<std::string> order;  // written on the main thread only
    bool sawWaitedWork = false;
    auto* worker = new NSThread([&] {
        auto* target = NSAutoreleased<NSObject>();
        // Waiting blocks the worker until the main loop has run the block, so it can read order
        // afterwards without a lock.
        target->performSelectorOnMainThread([&] { order.push_back(NSThread::isMainThread() ? "waited" : "off-main"); },
                                            true);
        sawWaitedWork = order.size() == 1;
        NSThread::sleepForTimeInterval(2);
        target->performSelectorOnMainThread([&] { order.push_back("queued"); }, false);
        // Queued behind "queued", so once the main loop sees done, both entries are already in
        // order.
        target->performSelectorOnMainThread([&] { done = true; }, false);
    });
    worker->start();
    // Read before the main loop runs: the worker is held in its first, waiting perform until then,
    // so its two-second sleep can't begin before this start time.
    Machine::Time start = Clock::get().now();
    runMainUntil(done);
    worker->join();
    worker->release();
    EXPECT_TRUE(sawWaitedWork);
    EXPECT_EQ(order, (std::vector<std::string>{"waited", "queued"}));
    EXPECT_EQ(Clock::get().now() - start, 2 * kNanosPerSecond);
}

TEST_F(RunLoopTest, PerformAfterADelayRunsOnThisLoopOnceTheDelayPassed)
{
    std::atomic<bool> done{false};
    Machine::Time start = Clock::get().now();
    Machine::Time ranAt = 0;
    // ranAt is stored before done, so the value is in place when runMainUntil returns.
    NSAutoreleased<NSObject>()->performSelector([&] { ranAt = Clock::get().now(); done = true; }, 3.0);
    runMainUntil(done);
    EXPECT_EQ(ranAt - start, 3 * kNanosPerSecond);
}

TEST_F(RunLoopTest, PerformOnAThreadRunningItsOwnLoopAndWaitingOnItselfRunsAtOnce)
{
    std::atomic<int> ran{0};
    auto* worker = new NSThread([&] {
        // A thread that queued work to itself and then waited would never reach its loop to run
        // it. The block therefore runs inside the call, and ran is 1 on the next line.
        NSThread::currentThread()->performSelector([&] { ++ran; }, NSThread::currentThread(), true);
        EXPECT_EQ(ran, 1);
        // A loop with nothing in its mode returns at once: a timer keeps this one waiting.
        NSTimer* keepAlive = NSTimer::scheduledTimerWithTimeInterval(1, true, [](NSTimer*) {});
        // Cancelling is a request that the thread has to notice, so each pass is limited to one
        // second before the flag is looked at again.
        while (!NSThread::currentThread()->isCancelled())
            NSRunLoop::currentRunLoop()->runMode(NSDefaultRunLoopMode, NSDate::dateWithTimeIntervalSinceNow(1));
        keepAlive->invalidate();
    });
    worker->start();
    // The thread's loop exists once it runs: wait for it on the clock.
    while (!worker->runLoop())
        NSThread::sleepForTimeInterval(0.001);
    auto* caller = NSAutoreleased<NSObject>();
    // Waits for the worker's loop to run the block, so ran has gone from 1 to 2 before the check
    // below.
    caller->performSelector([&] { EXPECT_FALSE(NSThread::isMainThread()); ++ran; }, worker, true);
    EXPECT_EQ(ran, 2);
    worker->cancel();
    worker->join();
    EXPECT_TRUE(worker->isFinished());
    worker->release();
}

TEST_F(RunLoopTest, TimersFireOnlyInTheModesTheyWereAddedTo)
{
    // Filled on the worker and read here only after join, so it needs no lock.
    std::vector<std::pair<std::string, long>> fired;  // name, milliseconds after the start
    auto* worker = new NSThread([&] {
        CFAbsoluteTime start = CFAbsoluteTimeGetCurrent();
        auto record = [&](const char* name) {
            // The name is copied because the returned block outlives this call's parameter; start
            // and fired are references to locals that last as long as the thread's body.
            return [&, name](NSTimer*) { fired.emplace_back(name, std::lround((CFAbsoluteTimeGetCurrent() - start) * 1000)); };
        };
        NSRunLoop* loop = NSRunLoop::currentRunLoop();
        NSTimer* tick = NSTimer::timerWithTimeInterval(1, true, record("common"));
        loop->addTimer(tick, NSRunLoopCommonModes);
        // Due at 1.5 seconds, but its mode isn't run until the default-mode run ends at 2.2, hence
        // the expected 2200.
        loop->addTimer(NSTimer::timerWithTimeInterval(1.5, false, record("tracking")), NSEventTrackingRunLoopMode);
        loop->addTimer(NSTimer::timerWithTimeInterval(0.5, false, record("modal")), NSModalPanelRunLoopMode);
        loop->runUntilDate(NSDate::dateWithTimeIntervalSinceNow(2.2));
        // The count of three ends the loop right after the tracking timer fires, well before the
        // repeating timer's next tick at 3000.
        while (loop->runMode(NSEventTrackingRunLoopMode, NSDate::dateWithTimeIntervalSinceNow(0.1)) && fired.size() < 3) {
        }
        tick->invalidate();
    });
    worker->start();
    worker->join();
    worker->release();
    using Fired = std::vector<std::pair<std::string, long>>;
    // The late tracking timer fires once its mode runs; the modal one never does.
    EXPECT_EQ(fired, (Fired{{"common", 1000}, {"common", 2000}, {"tracking", 2200}}));
}

TEST_F(RunLoopTest, ConditionTimeoutAdvancesVirtualTimeAndASignalEndsTheWait)
{
    auto* condition = NSAutoreleased<NSCondition>();
    condition->lock();
    Machine::Time start = Clock::get().now();
    // False means the deadline passed without a signal; the clock has then moved by exactly the
    // five seconds asked for.
    EXPECT_FALSE(condition->waitUntilDate(NSDate::dateWithTimeIntervalSinceNow(5)));
    EXPECT_EQ(Clock::get().now() - start, 5 * kNanosPerSecond);

    bool signalled = false;
    // Taken before the thread starts: its sleep may pass at once while this thread is not yet waiting.
    start = Clock::get().now();
    NSThread::detachNewThreadSelector([&] {
        NSThread::sleepForTimeInterval(2);
        // The main thread holds this lock except while it waits, so the flag can't be set and
        // signalled before that thread is waiting.
        condition->lock();
        signalled = true;
        condition->signal();
        condition->unlock();
    });
    // Waiting is tied to the flag, not to the wake-up alone. The ten-second limit lies beyond the
    // signal at two seconds, so each wait must return true.
    while (!signalled)
        EXPECT_TRUE(condition->waitUntilDate(NSDate::dateWithTimeIntervalSinceNow(10)));
    condition->unlock();
    EXPECT_EQ(Clock::get().now() - start, 2 * kNanosPerSecond);
}

TEST_F(RunLoopTest, RecursiveLockIsTakenAgainByItsHolderOnly)
{
    auto* lock = NSAutoreleased<NSRecursiveLock>();
    lock->lock();
    lock->lock();
    // Starts true, so finding false proves that the other thread ran tryLock and was refused.
    std::atomic<bool> otherGotIt{true};
    auto* other = new NSThread([&] { otherGotIt = lock->tryLock(); });
    other->start();
    other->join();
    other->release();
    EXPECT_FALSE(otherGotIt);
    // Two locks need two unlocks; the third finds the lock no longer held and throws.
    lock->unlock();
    lock->unlock();
    EXPECT_THROW(lock->unlock(), NSException);
}

TEST_F(RunLoopTest, ThreadPriorityIsKeptWithinItsRange)
{
    auto* thread = NSAutoreleased<NSThread>();
    EXPECT_DOUBLE_EQ(thread->threadPriority(), 0.5);
    EXPECT_TRUE(thread->setThreadPriority(1.0));
    // A value above 1.0 is refused and changes nothing, so the earlier 1.0 remains.
    EXPECT_FALSE(thread->setThreadPriority(1.5));
    EXPECT_DOUBLE_EQ(thread->threadPriority(), 1.0);
}

}  // namespace
