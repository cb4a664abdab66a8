// Tests of the machine clock: virtual time, deadlines, callouts, auto-advance and idleness.
#include "Machine/Clock.h"
#include "Machine/InheritingMutex.h"
#include "Machine/Mutex.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

using namespace Machine;

namespace {

class VirtualClock : public ::testing::Test {
protected:
    void SetUp() override
    {
        clock.useVirtualTime(false);
        t0 = clock.now();
    }
    void TearDown() override { clock.setAutoAdvance(false); }

    Clock& clock = Clock::get();
    Time t0 = 0;
};

// A thread of the machine, counted from its creation.
template <class Fn>
std::thread machineThread(Fn fn)
{
    return std::thread([fn, ticket = Clock::ThreadTicket()]() mutable {
        Clock::ThreadScope scope(std::move(ticket));
        fn();
    });
}

// A machine thread that sleeps until a deadline and records the time it saw on waking.
struct Sleeper {
    explicit Sleeper(Time deadline)
        : thread(machineThread([this, deadline] {
              sleepUntil(deadline);
              wokeAt = Clock::get().now();
          }))
    {
    }
    ~Sleeper() { thread.join(); }
    std::atomic<Time> wokeAt{0};
    std::thread thread;
};

TEST_F(VirtualClock, AdvanceStopsAtEachDeadlineInOrder)
{
    std::vector<Time> order;
    std::mutex mutex;
    auto record = [&](Time t) {
        std::lock_guard<std::mutex> lock(mutex);
        order.push_back(t);
    };
    clock.callAt(t0 + 30 * kNanosPerMilli, [&] { record(clock.now() - t0); });
    clock.callAt(t0 + 10 * kNanosPerMilli, [&] { record(clock.now() - t0); });
    {
        Sleeper sleeper(t0 + 20 * kNanosPerMilli);
        clock.waitUntilIdle();
        clock.advance(25 * kNanosPerMilli);
        EXPECT_EQ(clock.now(), t0 + 25 * kNanosPerMilli);
        EXPECT_EQ(sleeper.wokeAt.load(), t0 + 20 * kNanosPerMilli);
    }
    clock.advance(10 * kNanosPerMilli);
    EXPECT_EQ(order, (std::vector<Time>{10 * kNanosPerMilli, 30 * kNanosPerMilli}));
}

TEST_F(VirtualClock, TimeStandsStillUntilAdvanced)
{
    Sleeper sleeper(t0 + kNanosPerMilli);
    clock.waitUntilIdle();
    EXPECT_EQ(clock.now(), t0);
    EXPECT_EQ(sleeper.wokeAt.load(), 0u);
    clock.advance(kNanosPerMilli);
}

TEST_F(VirtualClock, WaitReportsWokenOrTimedOut)
{
    std::mutex mutex;
    WaitQueue queue;
    bool flag = false;
    WaitQueue::Result result{};
    std::thread waiter = machineThread([&] {
        std::unique_lock<std::mutex> lock(mutex);
        while (!flag)
            result = queue.wait(lock, clock.now() + kNanosPerSecond);
    });
    clock.waitUntilIdle();
    {
        std::lock_guard<std::mutex> lock(mutex);
        flag = true;
    }
    queue.wakeAll();
    waiter.join();
    EXPECT_EQ(result, WaitQueue::Result::Woken);

    std::unique_lock<std::mutex> lock(mutex);
    EXPECT_EQ(queue.wait(lock, clock.now()), WaitQueue::Result::TimedOut);
}

TEST_F(VirtualClock, WakeOneWakesOldestWaiterFirst)
{
    std::mutex mutex;
    WaitQueue queue;
    std::vector<int> order;
    auto waiter = [&](int n) {
        return machineThread([&, n] {
            std::unique_lock<std::mutex> lock(mutex);
            queue.wait(lock);
            order.push_back(n);
        });
    };
    std::thread first = waiter(1);
    clock.waitUntilIdle();
    std::thread second = waiter(2);
    clock.waitUntilIdle();
    queue.wakeOne();
    clock.waitUntilIdle();
    queue.wakeOne();
    first.join();
    second.join();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST_F(VirtualClock, AutoAdvanceJumpsToDeadlinesWhenIdle)
{
    clock.setAutoAdvance(true);
    Time deadline = t0 + 24 * 3600 * kNanosPerSecond;
    {
        Sleeper sleeper(deadline);
    }  // joining from a thread outside the machine does not hold the clock back
    EXPECT_GE(clock.now(), deadline);
}

// The waker wakes a machine thread, which then sets a short deadline: time must reach that one first, not jump
// past it to the far deadline while the woken thread has yet to run.
TEST_F(VirtualClock, WokenThreadHoldsAutoAdvanceUntilItRuns)
{
    std::mutex mutex;
    WaitQueue queue;
    bool go = false;
    std::atomic<Time> sawAtWake{0}, sawAfterSleep{0};
    Sleeper far(t0 + kNanosPerSecond);
    std::thread woken = machineThread([&] {
        {
            std::unique_lock<std::mutex> lock(mutex);
            while (!go)
                queue.wait(lock);
        }
        sawAtWake = clock.now();
        sleepFor(kNanosPerMilli);
        sawAfterSleep = clock.now();
    });
    clock.callAt(t0 + 10 * kNanosPerMilli, [&] {
        {
            std::lock_guard<std::mutex> lock(mutex);
            go = true;
        }
        queue.wakeAll();
    });
    clock.waitUntilIdle();
    clock.setAutoAdvance(true);
    woken.join();
    EXPECT_EQ(sawAtWake.load(), t0 + 10 * kNanosPerMilli);
    EXPECT_EQ(sawAfterSleep.load(), t0 + 11 * kNanosPerMilli);
}

TEST_F(VirtualClock, ScopeOnTestThreadHoldsTheClock)
{
    std::unique_ptr<Sleeper> sleeper;
    {
        Clock::ThreadScope scope;
        clock.setAutoAdvance(true);
        sleeper = std::make_unique<Sleeper>(t0 + kNanosPerSecond);
        clock.waitUntilIdle();  // the caller's own scope does not count against idleness
        EXPECT_EQ(clock.now(), t0);
    }
    sleeper.reset();
    EXPECT_EQ(clock.now(), t0 + kNanosPerSecond);
}

// A device whose timed events go on with no machine thread to wake (its interrupts masked): with auto-advance on,
// time moves from event to event, and a test waiting for idleness still sees the idle moments between them.
TEST_F(VirtualClock, IdleWaiterIsNotStarvedByAutoAdvanceThroughEndlessCallouts)
{
    std::atomic<bool> stopped{false};
    std::atomic<int> ticks{0};
    std::function<void()> tick = [&] {
        if (!stopped) {
            ticks++;
            clock.callAt(clock.now() + kNanosPerMilli, tick);
        }
    };
    clock.callAt(t0 + kNanosPerMilli, tick);
    clock.setAutoAdvance(true);
    while (clock.now() < t0 + 50 * kNanosPerMilli)
        clock.waitUntilIdle();
    clock.setAutoAdvance(false);
    stopped = true;
    clock.advance(10 * kNanosPerMilli);
    EXPECT_GE(ticks.load(), 49);
}

// A machine thread may wait for the rest of the machine to go idle (its own scope does not count), also when
// the last other thread blocks without a deadline.
TEST_F(VirtualClock, MachineThreadWaitsForTheOthersToGoIdle)
{
    std::mutex mutex;
    WaitQueue queue;
    bool go = false;
    std::thread other = machineThread([&] {
        std::unique_lock<std::mutex> lock(mutex);
        while (!go)
            queue.wait(lock);
    });
    std::thread watcher = machineThread([&] {
        clock.waitUntilIdle();
        std::lock_guard<std::mutex> lock(mutex);
        go = true;
        queue.wakeAll();
    });
    watcher.join();
    other.join();
    EXPECT_TRUE(go);
}

TEST_F(VirtualClock, CancelStopsPendingCalloutAndWaitsForRunningOne)
{
    std::atomic<int> ran{0};
    auto pending = clock.callAt(t0 + kNanosPerMilli, [&] { ++ran; });
    EXPECT_TRUE(clock.cancel(pending));
    EXPECT_FALSE(clock.cancel(pending));

    std::mutex mutex;
    WaitQueue release;
    bool released = false;
    std::atomic<bool> started{false}, finished{false};
    auto running = clock.callAt(t0, [&] {
        started = true;
        std::unique_lock<std::mutex> lock(mutex);
        while (!released)
            release.wait(lock);
        finished = true;
    });
    std::thread releaser([&] {
        while (!started)
            std::this_thread::yield();
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        release.wakeAll();
    });
    while (!started)
        std::this_thread::yield();
    EXPECT_FALSE(clock.cancel(running));
    EXPECT_TRUE(finished.load());
    releaser.join();
    clock.advance(kNanosPerMilli);
    EXPECT_EQ(ran.load(), 0);
}

TEST(RealClock, SleepsFollowTheMonotonicClock)
{
    Clock& clock = Clock::get();
    clock.useRealTime();
    EXPECT_FALSE(clock.isVirtual());
    Time before = clock.now();
    sleepFor(kNanosPerMilli);
    EXPECT_GE(clock.now(), before + kNanosPerMilli);

    std::atomic<bool> ran{false};
    clock.callAt(clock.now(), [&] { ran = true; });
    clock.waitUntilIdle();
    EXPECT_TRUE(ran.load());
    clock.useVirtualTime();
    EXPECT_GE(clock.now(), before + kNanosPerMilli);  // never backwards across a switch
}

// On the real clock the clock's thread sleeps until its earliest callout: one added sooner still runs at its time.
TEST(RealClock, ACalloutSoonerThanTheOneAwaitedRunsAtItsTime)
{
    Clock& clock = Clock::get();
    clock.useRealTime();
    const Clock::CalloutId far = clock.callAt(clock.now() + 3600 * kNanosPerSecond, [] {});
    std::this_thread::sleep_for(std::chrono::milliseconds(10));  // the clock's thread waits for the far one
    std::promise<void> ran;
    clock.callAt(clock.now() + kNanosPerMilli, [&] { ran.set_value(); });
    // Bounded, so that a callout left behind the far one fails rather than hangs.
    EXPECT_EQ(ran.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_TRUE(clock.cancel(far));
    clock.useVirtualTime();
}

// A machine thread takes its real-time priority on the real clock, where the system allows the policy, and
// gives it up on the virtual clock; refused, it goes on under the ordinary policy.
struct Policy {
    int policy = -1;
    int priority = -1;
};

Policy policyOf(pthread_t thread)
{
    Policy now;
    sched_param parameter{};
    pthread_getschedparam(thread, &now.policy, &parameter);
    now.priority = parameter.sched_priority;
    return now;
}

bool realTimeAllowed()
{
    bool allowed = false;
    std::thread([&] {
        sched_param parameter{};
        parameter.sched_priority = 1;
        allowed = pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameter) == 0;
    }).join();
    return allowed;
}

TEST(RealClock, MachineThreadsTakeTheirPriorityOnTheRealClockOnly)
{
    auto current = [] { return policyOf(pthread_self()); };
    const bool allowed = realTimeAllowed();
    Clock& clock = Clock::get();
    Policy onReal, onVirtual;
    std::thread([&] {
        clock.useRealTime();
        followClockPriority(kWorkLoopPriority);
        onReal = current();
        clock.useVirtualTime();
        followClockPriority(kWorkLoopPriority);
        onVirtual = current();
    }).join();
    EXPECT_EQ(onReal.policy, allowed ? SCHED_FIFO : SCHED_OTHER);
    EXPECT_EQ(onReal.priority, allowed ? kWorkLoopPriority : 0);
    EXPECT_EQ(onVirtual.policy, SCHED_OTHER);
    EXPECT_TRUE(clock.isVirtual());
}

// A work loop waiting for a lock that an ordinary thread holds (a program's request in its gate) lends that
// thread its priority until the lock is let go; the holder is back under its own policy afterwards.
TEST(RealClock, AWaiterLendsItsPriorityToTheLocksHolderUntilItIsLetGo)
{
    if (!realTimeAllowed())
        GTEST_SKIP() << "the system refuses the real-time policy";
    Clock& clock = Clock::get();
    clock.useRealTime();
    Mutex mutex;
    std::promise<void> held, release;
    std::shared_future<void> released = release.get_future().share();
    Policy whileHeld, afterwards;
    std::thread holder([&] {
        mutex.lock();
        held.set_value();
        released.wait();
        whileHeld = policyOf(pthread_self());
        mutex.unlock();
        afterwards = policyOf(pthread_self());
    });
    held.get_future().wait();
    std::thread waiter([&] {
        followClockPriority(kWorkLoopPriority);
        mutex.lock();
        mutex.unlock();
    });
    // Until the waiter waits and lends (bounded, so that a lock that lends nothing fails rather than hangs).
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (policyOf(holder.native_handle()).policy != SCHED_FIFO && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::yield();
    release.set_value();
    waiter.join();
    holder.join();
    clock.useVirtualTime();
    EXPECT_EQ(whileHeld.policy, SCHED_FIFO);
    EXPECT_EQ(whileHeld.priority, kWorkLoopPriority);
    EXPECT_EQ(afterwards.policy, SCHED_OTHER);
}

// The kernel's priority of a thread of this process as it runs now, a lent one included (/proc's "priority": a
// real-time priority p shows as -1 - p, an ordinary thread at nice 0 as 20).
int effectivePriority(pid_t tid)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    std::getline(stat, line);
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 18 && fields >> field; ++i) {
    }
    return std::stoi(field);
}

// The clock's and the box's locks lend a real-time waiter's priority to an ordinary holder through the kernel:
// the holder runs at the waiter's priority until it lets the lock go.
TEST(RealClock, AnInheritingMutexLendsItsWaitersPriorityToItsHolder)
{
    if (!realTimeAllowed())
        GTEST_SKIP() << "the system refuses the real-time policy";
    Clock& clock = Clock::get();
    clock.useRealTime();
    InheritingMutex mutex;
    std::promise<pid_t> held;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    int afterwards = 0;
    std::thread holder([&] {
        mutex.lock();
        held.set_value(gettid());
        released.wait();
        mutex.unlock();
        afterwards = effectivePriority(gettid());
    });
    const pid_t holderId = held.get_future().get();
    std::thread waiter([&] {
        followClockPriority(kWorkLoopPriority);
        mutex.lock();
        mutex.unlock();
    });
    const int lent = -1 - kWorkLoopPriority;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int whileHeld = effectivePriority(holderId);
    while (whileHeld != lent && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::yield();
        whileHeld = effectivePriority(holderId);
    }
    release.set_value();
    waiter.join();
    holder.join();
    clock.useVirtualTime();
    EXPECT_EQ(whileHeld, lent);
    EXPECT_GE(afterwards, 0);
}

}  // namespace
