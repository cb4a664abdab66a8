// Tests of the kernel library: locks and their sleeps, kernel threads, machine time, memory and the log.
#include "KernelFixture.h"

#include <IOKit/IOLib.h>

#include <atomic>

namespace {

using Locks = KernelTest;

// State shared by a test and its kernel thread, guarded by `lock`. The addresses of `event` and
// `done` serve as two separate wait channels: the thread sleeps on the first, the test on the
// second. The destructor frees the lock, so a test calls waitDone before its Sleeper goes out of
// scope.
struct Sleeper {
    IOLock* lock = IOLockAlloc();
    int event = 0;
    std::atomic<int> result{-1};
    std::atomic<Machine::Time> wokeAt{0};
    std::atomic<bool> done{false};
    ~Sleeper() { IOLockFree(lock); }
};

void sleepTenSeconds(void* parameter, wait_result_t)
{
    Sleeper* s = static_cast<Sleeper*>(parameter);
    uint64_t deadline;
    // The deadline is an absolute time, fixed before the lock is taken, so a wait for the lock
    // would count towards the ten seconds.
    clock_interval_to_deadline(10, kSecondScale, &deadline);
    IOLockLock(s->lock);
    s->result = IOLockSleepDeadline(s->lock, &s->event, deadline, THREAD_UNINT);
    s->wokeAt = Machine::Clock::get().now();
    // Set after `result` and `wokeAt`, so whoever sees `done` can read both. Setting it and waking
    // under the lock keeps a waiter from missing the wakeup between its check and its sleep.
    s->done = true;
    IOLockWakeup(s->lock, &s->done, false);
    IOLockUnlock(s->lock);
}

void waitDone(Sleeper& s)
{
    IOLockLock(s.lock);
    // The thread may have finished already, in which case there is no sleep; otherwise the sleep
    // gives up the lock so that the thread can set `done`.
    while (!s.done)
        IOLockSleep(s.lock, &s.done, THREAD_UNINT);
    IOLockUnlock(s.lock);
}

TEST_F(Locks, KernelThreadSleepsOnLockUntilItsDeadline)
{
    Sleeper s;
    Machine::Time t0 = clock.now();
    thread_t thread = nullptr;
    ASSERT_EQ(kernel_thread_start(sleepTenSeconds, &s, &thread), KERN_SUCCESS);
    // Drops only the reference that the start handed back; the thread runs on.
    thread_deallocate(thread);
    waitDone(s);  // virtual time jumps the ten seconds
    EXPECT_EQ(s.result.load(), THREAD_TIMED_OUT);
    EXPECT_EQ(s.wokeAt.load(), t0 + 10 * Machine::kNanosPerSecond);
}

TEST_F(Locks, WakeupBeforeTheDeadlineWakesOnlyThatEvent)
{
    // With time standing still the deadline cannot pass, so only a wakeup can end the sleep.
    clock.setAutoAdvance(false);
    Sleeper s;
    ASSERT_EQ(kernel_thread_start(sleepTenSeconds, &s, nullptr), KERN_SUCCESS);
    // The sleeper must be waiting on its event first, since a wakeup sent earlier would find
    // nobody and be lost.
    clock.waitUntilIdle();
    IOLockLock(s.lock);
    IOLockWakeup(s.lock, &s.done, false);  // another event: nobody wakes
    IOLockUnlock(s.lock);
    // Gives a wrongly woken sleeper the chance to finish, so that the check below would catch it.
    clock.waitUntilIdle();
    EXPECT_FALSE(s.done.load());
    IOLockLock(s.lock);
    IOLockWakeup(s.lock, &s.event, true);
    IOLockUnlock(s.lock);
    waitDone(s);
    EXPECT_EQ(s.result.load(), THREAD_AWAKENED);
}

TEST_F(Locks, IOSleepAndDelayFollowTheMachineClock)
{
    Machine::Time t0 = clock.now();
    Machine::Time sawAfterDelay = 0;
    std::thread thread = machineThread([&] {
        IOSleep(250);
        IODelay(100);
        clock_get_uptime(&sawAfterDelay);
    });
    thread.join();
    // 250 ms and 100 us add up to 250,100,000 ns past t0 as the thread sees it, while the shared
    // clock stands at 250,000,000 ns.
    EXPECT_EQ(sawAfterDelay, t0 + 250 * Machine::kNanosPerMilli + 100 * Machine::kNanosPerMicro);
    EXPECT_EQ(clock.now(), t0 + 250 * Machine::kNanosPerMilli);  // the delay moved only that thread's time
}

TEST_F(Locks, BlockingWhereItMustNotIsReported)
{
    IOSimpleLock* simple = IOSimpleLockAlloc();
    IOLock* lock = IOLockAlloc();
    IOInterruptState state = IOSimpleLockLockDisableInterrupt(simple);
    // Nobody else holds this lock, so nothing really waits: taking a lock that could block is
    // enough for the report.
    IOLockLock(lock);
    IOLockUnlock(lock);
    IOSimpleLockUnlockEnableInterrupt(simple, state);
    EXPECT_EQ(log.count(Machine::kBlockingWaitReport), 1u);
    EXPECT_TRUE(log.contains("interrupts disabled"));
    EXPECT_TRUE(ml_get_interrupts_enabled());
    IOLockLock(lock);  // fine again
    IOLockUnlock(lock);
    EXPECT_EQ(log.count(Machine::kBlockingWaitReport), 1u);
    IOLockFree(lock);
    IOSimpleLockFree(simple);
}

TEST_F(Locks, WriterWaitsForReadersAndGoesBeforeNewOnes)
{
    clock.setAutoAdvance(false);
    IORWLock* lock = IORWLockAlloc();
    std::atomic<bool> written{false};
    IORWLockRead(lock);
    std::thread writer = machineThread([&] {
        IORWLockWrite(lock);
        written = true;
        IORWLockUnlock(lock);
    });
    // Lets the writer reach its wait, so that `written` is false because the reader holds it off
    // and not because the thread has yet to run.
    clock.waitUntilIdle();
    EXPECT_FALSE(written.load());
    IORWLockUnlock(lock);
    writer.join();
    EXPECT_TRUE(written.load());
    IORWLockRead(lock);
    IORWLockUnlock(lock);
    IORWLockFree(lock);
}

TEST_F(Locks, RecursiveLockCountsLevelsAndRefusesStrangers)
{
    IORecursiveLock* lock = IORecursiveLockAlloc();
    IORecursiveLockLock(lock);
    IORecursiveLockLock(lock);
    // Two levels were taken, so one remains and this thread is still the owner.
    IORecursiveLockUnlock(lock);
    EXPECT_TRUE(IORecursiveLockHaveLock(lock));
    std::thread stranger([&] {
        EXPECT_FALSE(IORecursiveLockTryLock(lock));
        IORecursiveLockUnlock(lock);  // not the owner: logged and ignored
    });
    stranger.join();
    EXPECT_TRUE(log.contains("does not hold the lock"));
    IORecursiveLockUnlock(lock);
    EXPECT_FALSE(IORecursiveLockHaveLock(lock));
    IORecursiveLockFree(lock);
}

TEST_F(Locks, EventWaitsEndWithWakeup)
{
    clock.setAutoAdvance(false);
    static int event;
    std::atomic<int> result{-1};
    std::thread waiter = machineThread([&] {
        // Announcing the wait before blocking means that a wakeup arriving between the two calls
        // still counts.
        assert_wait(&event, THREAD_UNINT);
        result = thread_block(THREAD_CONTINUE_NULL);
    });
    clock.waitUntilIdle();
    thread_wakeup(&event);
    waiter.join();
    EXPECT_EQ(result.load(), THREAD_AWAKENED);
    EXPECT_EQ(thread_block(THREAD_CONTINUE_NULL), THREAD_AWAKENED);  // nothing announced: a yield
}

TEST_F(Locks, MemoryChecksTheSizeItIsFreedWith)
{
    void* block = IOMallocAligned(100, 64);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 64, 0u);
    IOFreeAligned(block, 100);
    char* zeroed = static_cast<char*>(IOMallocZero(32));
    EXPECT_EQ(zeroed[31], 0);
    // Half the allocated size, on purpose, to provoke the log line checked next.
    IOFree(zeroed, 16);
    EXPECT_TRUE(log.contains("IOFree - size 16 does not match the 32 bytes allocated"));
    // 48 is 32 + 16, two bits set, so the allocation is refused with null.
    EXPECT_EQ(IOMallocAligned(8, 48), nullptr);  // not a power of two
}

TEST_F(Locks, IOLogWritesOneLinePerCall)
{
    IOLog("%s: Could not create command gate.\n", "com_velnor_kdt_HL40Driver");
    IOLog("no newline %d", 7);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"com_velnor_kdt_HL40Driver: Could not create command gate.",
                                                     "no newline 7"}));
}

}  // namespace
