// Events and waits of the codec's thread layer.
#include "VlnSynchro.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <sched.h>
#include <thread>

// Every allocation of the test program is counted, so that a test can show that waits allocate nothing.
namespace {
// Exercises events between threads: what a set leaves behind, which index a wait reports, and how
// timeouts and null entries come back. The program's global operator new is replaced to add to
// this counter, which the hand-off test reads before and after its loop. The last two tests cover
// the clock helper and thread affinity.
std::atomic<long> g_allocations{0};
}

void* operator new(std::size_t bytes)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like a lack of memory, so a request for zero
    // bytes asks for one.
    if (void* block = std::malloc(bytes != 0 ? bytes : 1))
        return block;
    throw std::bad_alloc();
}
// Kept out of line: inlined into a caller, free() on what operator new returned reads to the compiler as a mismatch.
[[gnu::noinline]] void operator delete(void* block) noexcept { std::free(block); }
[[gnu::noinline]] void operator delete(void* block, std::size_t) noexcept { std::free(block); }

TEST(VlnEvent, ManualResetEventStaysSignalledUntilReset)
{
    VlnEvent event(true);
    event.setEvent();
    EXPECT_EQ(waitForSingleEvent(&event, kVlnInfinite), 0);
    EXPECT_EQ(waitForSingleEvent(&event, kVlnInfinite), 0);
    event.resetEvent();
    EXPECT_EQ(waitForSingleEvent(&event, 1), kVlnWaitTimeout);
}

TEST(VlnEvent, AutoResetEventOnlyWakesCurrentWaiters)
{
    VlnEvent event(false);
    // No thread is waiting here, so the set wakes nobody and leaves no signal for a later wait.
    event.setEvent();
    EXPECT_FALSE(event.isSignalled());
}

TEST(VlnEvent, WaitForAnyReturnsLowestSignalledIndex)
{
    VlnEvent events[4]{VlnEvent(true), VlnEvent(true), VlnEvent(true), VlnEvent(true)};
    VlnEvent* pointers[4] = {&events[0], &events[1], &events[2], &events[3]};
    // Index 3 is set before index 2, so the answer 2 shows that position decides, not the order of
    // setting.
    events[3].setEvent();
    events[2].setEvent();
    EXPECT_EQ(waitForMultipleEvents(4, pointers, false, kVlnInfinite), 2);
}

TEST(VlnEvent, WaitForAnyWakesWhenAnotherThreadSets)
{
    VlnEvent first(true), second(true);
    VlnEvent* pointers[2] = {&first, &second};
    // The set may come before or after the wait begins. The event is manual-reset, so both orders
    // end with index 1.
    std::thread setter([&] { second.setEvent(); });
    EXPECT_EQ(waitForMultipleEvents(2, pointers, false, kVlnInfinite), 1);
    setter.join();
}

TEST(VlnEvent, ManyHandOffsBetweenTwoThreadsAreNeverLostAndAllocateNothing)
{
    VlnEvent start(true), done(true);
    std::thread worker([&] {
        for (int i = 0; i < 2000; ++i) {
            waitForSingleEvent(&start, kVlnInfinite);
            // The reset must come before done is set. After that the other thread may set start
            // again, and a late reset would wipe out that signal and leave both threads waiting.
            start.resetEvent();
            done.setEvent();
        }
    });
    VlnEvent* doneList[1] = {&done};
    long allocationsAfterFirst = 0;
    for (int i = 0; i < 2000; ++i) {
        start.setEvent();
        ASSERT_EQ(waitForMultipleEvents(1, doneList, false, kVlnInfinite), 0);
        done.resetEvent();
        // By now each thread has been through its first wait.
        if (i == 0)
            allocationsAfterFirst = g_allocations.load();
    }
    // Only the first wait of each thread may set up its waiting state.
    EXPECT_EQ(g_allocations.load(), allocationsAfterFirst);
    worker.join();
}

TEST(VlnEvent, BoundedWaitsTimeOutAndNullEventsFail)
{
    VlnEvent set(true), never(true);
    set.setEvent();
    VlnEvent* both[2] = {&set, &never};
    VlnEvent* withNull[2] = {&set, nullptr};
    EXPECT_EQ(waitForSingleEvent(&never, 1), kVlnWaitTimeout);
    EXPECT_EQ(waitForSingleEvent(nullptr, 1), kVlnWaitFailed);
    EXPECT_EQ(waitForMultipleEvents(2, both, true, 1), kVlnWaitTimeout);
    // The null entry fails the whole wait, although the event at index 0 is signalled and would
    // have satisfied it.
    EXPECT_EQ(waitForMultipleEvents(2, withNull, false, kVlnInfinite), kVlnWaitFailed);
    never.setEvent();
    EXPECT_EQ(waitForMultipleEvents(2, both, true, 1), 0);
}

TEST(VlnSynchro, ClockTimeCarriesNanosecondsIntoSeconds)
{
    timespec later{};
    // POSIX calls that take a timespec reject nanoseconds outside 0 to 999,999,999, so the sum has
    // to carry.
    getClockTime(1999, &later);
    EXPECT_GE(later.tv_nsec, 0);
    EXPECT_LT(later.tv_nsec, 1000000000L);
}

TEST(VlnSynchro, AffinityPlacesTheThreadWithoutBindingIt)
{
    // Affinity belongs to a thread, and pid 0 means the calling one, so a thread of its own keeps
    // the test runner's placement untouched.
    std::thread placed([] {
        cpu_set_t before, after;
        CPU_ZERO(&before);
        CPU_ZERO(&after);
        ASSERT_EQ(sched_getaffinity(0, sizeof(before), &before), 0);
        ASSERT_TRUE(setThreadAffinity(1));
        ASSERT_EQ(sched_getaffinity(0, sizeof(after), &after), 0);
        EXPECT_TRUE(CPU_EQUAL(&before, &after));
    });
    placed.join();
}
