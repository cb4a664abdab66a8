// Tests of the machine's sleeping lock, busy waits, non-blocking contexts and console log.
#include "Machine/Clock.h"
#include "Machine/Log.h"
#include "Machine/Mutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace Machine;

namespace {

class Machine : public ::testing::Test {
protected:
    void SetUp() override { clock.useVirtualTime(false); }
    void TearDown() override { clock.setAutoAdvance(false); }
    Clock& clock = Clock::get();
};

// A holder that sleeps on the clock while another machine thread waits for the lock: the waiter counts as
// blocked, so auto-advance still reaches the holder's deadline.
TEST_F(Machine, WaitingForMutexLetsTimeMove)
{
    ::Machine::Mutex mutex;
    Time t0 = clock.now();
    mutex.lock();
    std::thread holder([&, ticket = Clock::ThreadTicket()]() mutable {
        Clock::ThreadScope scope(std::move(ticket));
        sleepFor(10 * kNanosPerMilli);
        mutex.unlock();
    });
    std::thread waiter([&, ticket = Clock::ThreadTicket()]() mutable {
        Clock::ThreadScope scope(std::move(ticket));
        mutex.lock();
        mutex.unlock();
    });
    clock.setAutoAdvance(true);
    holder.join();
    waiter.join();
    EXPECT_EQ(clock.now(), t0 + 10 * kNanosPerMilli);
    EXPECT_TRUE(mutex.try_lock());
    mutex.unlock();
}

// The thread that takes a lock next may free it at once: the unlocking thread must be done with it by then.
TEST_F(Machine, MutexMayBeFreedByItsNextHolder)
{
    for (int round = 0; round < 2000; ++round) {
        auto* mutex = new ::Machine::Mutex;
        mutex->lock();
        std::atomic<bool> trying{false};
        std::thread next([&] {
            trying.store(true);
            mutex->lock();
            mutex->unlock();
            delete mutex;
        });
        while (!trying.load()) {
            std::this_thread::yield();
        }
        mutex->unlock();
        next.join();
    }
}

TEST_F(Machine, SpinMovesOnlyTheSpinningThreadsTime)
{
    Time t0 = clock.now();
    Time seenBySpinner = 0;
    std::thread spinner([&] {
        spinFor(100 * kNanosPerMicro);
        spinFor(100 * kNanosPerMicro);
        seenBySpinner = clock.now();
    });
    spinner.join();
    EXPECT_EQ(seenBySpinner, t0 + 200 * kNanosPerMicro);
    EXPECT_EQ(clock.now(), t0);
}

TEST_F(Machine, BlockingWaitInNonBlockingContextIsReported)
{
    Log::Capture log;
    {
        NonBlockingScope scope("interrupt filter");
        sleepUntil(clock.now());  // already due: returns at once, but was still a blocking call
    }
    sleepUntil(clock.now());
    EXPECT_EQ(log.count(kBlockingWaitReport), 1u);
    EXPECT_TRUE(log.contains("interrupt filter"));
}

TEST_F(Machine, CaptureCollectsOneLinePerWrite)
{
    Log::Capture log;
    Log::write("first line\n");
    Log::write("second");
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"first line", "second"}));
    log.clear();
    EXPECT_TRUE(log.lines().empty());
}

}  // namespace
