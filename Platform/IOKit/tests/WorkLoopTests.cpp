// Tests of work loops and their event sources: gates and their sleeps, timers, doorbells and removal.
#include "KernelFixture.h"

#include <IOKit/IOCommandGate.h>
#include <IOKit/IOInterruptEventSource.h>
#include <IOKit/IOTimerEventSource.h>
#include <IOKit/IOWorkLoop.h>

#include <atomic>
#include <mutex>

namespace {

// Gives each test a fresh work loop and holds one reference to it until TearDown. Gates and other
// sources added to that loop share its single gate, which is what most of these tests rely on.
class WorkLoops : public KernelTest {
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        loop = IOWorkLoop::workLoop();
        ASSERT_NE(loop, nullptr);
    }
    void TearDown() override
    {
        loop->release();
        KernelTest::TearDown();
    }

    // Returns a borrowed pointer: it is good for as long as the loop keeps the source. The gate
    // has no owner, so the actions receive their state through arg0.
    IOCommandGate* addGate()
    {
        IOCommandGate* gate = IOCommandGate::commandGate(nullptr);
        EXPECT_EQ(loop->addEventSource(gate), kIOReturnSuccess);
        gate->release();  // the loop keeps it
        return gate;
    }

    IOWorkLoop* loop = nullptr;
};

// What the gated actions below share with the test.
struct Shared {
    IOCommandGate* gate = nullptr;
    // Sleepers and wakers use the address of this field as the event; its value is not used.
    int event = 0;
    // Zero selects the form of commandSleep without a deadline.
    AbsoluteTime deadline = 0;
    std::atomic<int> result{-1};
    std::atomic<bool> inGateAfter{false};
    std::atomic<int> woken{0};
    std::atomic<thread_t> sleeper{nullptr};
};

// Runs inside the gate and sleeps there. The thread is published before the sleep so that a test
// can abort it, and the gate is sampled straight after waking, while the action is still running.
IOReturn sleepOnEvent(OSObject*, void* arg0, void*, void*, void*)
{
    Shared* shared = static_cast<Shared*>(arg0);
    shared->sleeper = current_thread();
    shared->result = shared->deadline ? shared->gate->commandSleep(&shared->event, shared->deadline, THREAD_ABORTSAFE)
                                      : shared->gate->commandSleep(&shared->event, THREAD_ABORTSAFE);
    shared->inGateAfter = shared->gate->getWorkLoop()->inGate();
    ++shared->woken;
    return kIOReturnSuccess;
}

// Calls runAction from within an action, so the same thread has closed the gate twice by the time
// it sleeps.
IOReturn nestedSleep(OSObject*, void* arg0, void*, void*, void*)
{
    Shared* shared = static_cast<Shared*>(arg0);
    return shared->gate->runAction(sleepOnEvent, shared);
}

// The last argument of commandWakeup asks for one thread only; false wakes each sleeper on the
// event, and wakeOne passes true.
IOReturn wakeAll(OSObject*, void* arg0, void*, void*, void*)
{
    Shared* shared = static_cast<Shared*>(arg0);
    shared->gate->commandWakeup(&shared->event, false);
    return kIOReturnSuccess;
}

IOReturn wakeOne(OSObject*, void* arg0, void*, void*, void*)
{
    Shared* shared = static_cast<Shared*>(arg0);
    shared->gate->commandWakeup(&shared->event, true);
    return kIOReturnSuccess;
}

TEST_F(WorkLoops, CommandSleepReleasesEveryLevelOfTheGateForAnotherGate)
{
    Shared shared;
    shared.gate = addGate();
    IOCommandGate* other = addGate();
    std::thread sleeper = machineThread([&] { shared.gate->runAction(nestedSleep, &shared); });
    // The sleeper must be asleep before the wakeup is sent. A wakeup with nobody waiting is lost,
    // and the join below would then hang.
    clock.waitUntilIdle();

    // Only possible if the sleeper released both levels of the loop's gate.
    EXPECT_EQ(other->attemptAction(wakeAll, &shared), kIOReturnSuccess);
    sleeper.join();
    EXPECT_EQ(shared.result.load(), THREAD_AWAKENED);
    EXPECT_TRUE(shared.inGateAfter.load());
    EXPECT_TRUE(loop->tryCloseGate());  // every level was given back after the nested calls returned
    loop->openGate();
}

// Three threads sleep on one event. wakeOne brings woken to 1, and the wait for idle gives a
// wrongly woken second thread time to show itself. wakeAll then frees the other two, which makes
// 3.
TEST_F(WorkLoops, CommandWakeupWakesEverySleeperOrJustOne)
{
    Shared shared;
    shared.gate = addGate();
    std::vector<std::thread> sleepers;
    for (int i = 0; i < 3; ++i)
        sleepers.push_back(machineThread([&] { shared.gate->runAction(sleepOnEvent, &shared); }));
    clock.waitUntilIdle();
    shared.gate->runAction(wakeOne, &shared);
    clock.waitUntilIdle();
    EXPECT_EQ(shared.woken.load(), 1);
    shared.gate->runAction(wakeAll, &shared);
    for (auto& sleeper : sleepers)
        sleeper.join();
    EXPECT_EQ(shared.woken.load(), 3);
    EXPECT_EQ(shared.result.load(), THREAD_AWAKENED);
}

TEST_F(WorkLoops, CommandSleepTimesOutOrIsInterrupted)
{
    Shared timed;
    timed.gate = addGate();
    Machine::Time t0 = clock.now();
    // The machine's clock moves under the test's control, so the end time can be compared exactly:
    // 50 ms after t0, not merely at least that.
    clock_interval_to_deadline(50, kMillisecondScale, &timed.deadline);
    timed.gate->runAction(sleepOnEvent, &timed);  // auto-advance carries time to the deadline
    EXPECT_EQ(timed.result.load(), THREAD_TIMED_OUT);
    EXPECT_EQ(clock.now(), t0 + 50 * Machine::kNanosPerMilli);

    Shared interrupted;
    interrupted.gate = timed.gate;
    std::thread sleeper = machineThread([&] { interrupted.gate->runAction(sleepOnEvent, &interrupted); });
    clock.waitUntilIdle();
    // There is no deadline and nobody sends a wakeup, so the abort is what ends this sleep. That
    // works because sleepOnEvent passes THREAD_ABORTSAFE.
    thread_abort(interrupted.sleeper.load());
    sleeper.join();
    EXPECT_EQ(interrupted.result.load(), THREAD_INTERRUPTED);

    EXPECT_EQ(timed.gate->commandSleep(&timed.event), kIOReturnNotPermitted);  // not in the gate
}

TEST_F(WorkLoops, DisabledGateHoldsCallersUntilEnabled)
{
    Shared shared;
    shared.gate = addGate();
    shared.gate->disable();
    std::atomic<bool> ran{false};
    std::thread caller = machineThread([&] {
        shared.gate->runInGate([&] { ran = true; });
    });
    // Waiting for idle first gives the caller time to reach the disabled gate; otherwise ran could
    // be false just because the thread had not started.
    clock.waitUntilIdle();
    EXPECT_FALSE(ran.load());
    shared.gate->enable();
    caller.join();
    EXPECT_TRUE(ran.load());
}

std::mutex g_firesLock;
std::vector<Machine::Time> g_fires;

// Notes the machine time of each firing, and checks that the action runs on the work loop's own
// thread.
void recordFire(OSObject*, IOTimerEventSource* timer)
{
    std::lock_guard<std::mutex> guard(g_firesLock);
    g_fires.push_back(Machine::Clock::get().now());
    EXPECT_TRUE(timer->onThread());
}

// The timer is set at t0, t0 + 10 and t0 + 20 ms, each time for 40 ms. If each new timeout
// replaces the last, the one firing is at t0 + 60; timeouts that stayed pending would add firings
// at 40 and 50.
TEST_F(WorkLoops, TimerRearmedReplacesThePendingTimeout)
{
    // With automatic advance on, the clock could run to a deadline by itself; here it must move
    // just by the steps the test takes.
    clock.setAutoAdvance(false);
    g_fires.clear();
    IOTimerEventSource* timer = IOTimerEventSource::timerEventSource(nullptr, recordFire);
    loop->addEventSource(timer);
    Machine::Time t0 = clock.now();
    for (int call = 0; call < 3; ++call) {
        EXPECT_EQ(timer->setTimeoutMS(40), kIOReturnSuccess);
        clock.advance(10 * Machine::kNanosPerMilli);
    }
    clock.advance(100 * Machine::kNanosPerMilli);
    EXPECT_EQ(g_fires, (std::vector<Machine::Time>{t0 + 60 * Machine::kNanosPerMilli}));

    timer->setTimeoutMS(5);
    timer->cancelTimeout();
    // Goes 5 ms past the cancelled timeout, so a firing that had survived the cancel would be
    // counted.
    clock.advance(10 * Machine::kNanosPerMilli);
    EXPECT_EQ(g_fires.size(), 1u);

    loop->removeEventSource(timer);
    timer->release();
}

struct Bell {
    std::atomic<int> calls{0};
    std::atomic<int> lastCount{0};
};
Bell g_bell;

// count is the number of interrupts since the action last ran, so several rings can arrive as one
// call.
void ring(OSObject*, IOInterruptEventSource*, int count)
{
    ++g_bell.calls;
    g_bell.lastCount = count;
}

TEST_F(WorkLoops, DoorbellRunsTheActionOnceForTheInterruptsSinceTheLastRun)
{
    g_bell.calls = 0;
    IOInterruptEventSource* bell = IOInterruptEventSource::interruptEventSource(nullptr, ring);
    loop->addEventSource(bell);
    loop->closeGate();  // keep the loop from running the action until three rings are in
    for (int i = 0; i < 3; ++i)
        bell->interruptOccurred(nullptr, nullptr, 0);
    loop->openGate();
    clock.waitUntilIdle();
    EXPECT_EQ(g_bell.calls.load(), 1);
    EXPECT_EQ(g_bell.lastCount.load(), 3);

    // An interrupt on a disabled source is remembered, not dropped: calls stays at 1 until
    // enable(), and then the action runs once with a count of 1.
    bell->disable();
    bell->interruptOccurred(nullptr, nullptr, 0);
    clock.waitUntilIdle();
    EXPECT_EQ(g_bell.calls.load(), 1);
    bell->enable();
    clock.waitUntilIdle();
    EXPECT_EQ(g_bell.calls.load(), 2);
    EXPECT_EQ(g_bell.lastCount.load(), 1);

    loop->removeEventSource(bell);
    bell->release();
}

// Lets a test hold an action in the middle. lock guards release, whose address is also the event
// slept on; the journal has its own mutex because the action and the removing thread both write to
// it.
struct SlowAction {
    IOLock* lock = IOLockAlloc();
    bool release = false;
    std::mutex journalLock;
    std::vector<std::string> journal;
    void note(const char* what)
    {
        std::lock_guard<std::mutex> guard(journalLock);
        journal.push_back(what);
    }
    ~SlowAction() { IOLockFree(lock); }
};
SlowAction* g_slow;

// Tests release again after each wakeup. IOLockSleep gives up the lock while it sleeps but not the
// work loop's gate, so the action still counts as running.
void slowAction(OSObject*, IOInterruptEventSource*, int)
{
    g_slow->note("action started");
    IOLockLock(g_slow->lock);
    while (!g_slow->release)
        IOLockSleep(g_slow->lock, &g_slow->release, THREAD_UNINT);
    IOLockUnlock(g_slow->lock);
    g_slow->note("action ended");
}

TEST_F(WorkLoops, RemoveEventSourceWaitsForTheRunningAction)
{
    SlowAction slow;
    g_slow = &slow;
    IOInterruptEventSource* bell = IOInterruptEventSource::interruptEventSource(nullptr, slowAction);
    loop->addEventSource(bell);
    bell->interruptOccurred(nullptr, nullptr, 0);
    clock.waitUntilIdle();  // the action sleeps, holding the gate

    // Removal has to block until the action ends, so it runs on a thread of its own and the test
    // stays free to let the action go.
    std::thread remover = machineThread([&] {
        loop->removeEventSource(bell);
        slow.note("removed");
    });
    clock.waitUntilIdle();
    EXPECT_EQ(slow.journal, (std::vector<std::string>{"action started"}));

    // The flag is set and the wakeup sent under the lock, so the action cannot check the flag,
    // miss the wakeup and then sleep for good.
    IOLockLock(slow.lock);
    slow.release = true;
    IOLockWakeup(slow.lock, &slow.release, false);
    IOLockUnlock(slow.lock);
    remover.join();
    EXPECT_EQ(slow.journal, (std::vector<std::string>{"action started", "action ended", "removed"}));
    // The source is no longer on the loop, so a second removal is refused. The pointer is still
    // good because the test holds its reference until the next line.
    EXPECT_EQ(loop->removeEventSource(bell), kIOReturnBadArgument);
    bell->release();
}

void releaseOwner(OSObject* owner, IOInterruptEventSource*, int)
{
    owner->release();
}

TEST_F(WorkLoops, LastReferenceMayGoWhileWorkIsPendingOrFromAnAction)
{
    // Repeated because the outcome depends on timing: the loop's last reference may go before,
    // during or after the pass that handles the interrupt.
    for (int i = 0; i < 200; ++i) {
        IOWorkLoop* other = IOWorkLoop::workLoop();
        IOInterruptEventSource* bell = IOInterruptEventSource::interruptEventSource(nullptr, ring);
        other->addEventSource(bell);
        bell->release();
        bell->interruptOccurred(nullptr, nullptr, 0);
        other->release();  // races with the pass that the ring started
    }
    IOWorkLoop* doomed = IOWorkLoop::workLoop();
    // The loop is passed as the source's owner so that releaseOwner receives it. The test does not
    // release doomed itself; the action does, on the loop's own thread.
    IOInterruptEventSource* bell = IOInterruptEventSource::interruptEventSource(doomed, releaseOwner);
    doomed->addEventSource(bell);
    bell->release();
    bell->interruptOccurred(nullptr, nullptr, 0);  // the action drops the loop's last reference
    clock.waitUntilIdle();
}  // the fixture checks that every loop and source is gone

// Runs on the loop's thread, inside the action being removed. Here removeEventSource must not wait
// for the running action to end, or it would wait for itself.
void removeMyself(OSObject*, IOInterruptEventSource* sender, int)
{
    sender->getWorkLoop()->removeEventSource(sender);
}

TEST_F(WorkLoops, AnActionMayRemoveItsOwnSource)
{
    IOInterruptEventSource* bell = IOInterruptEventSource::interruptEventSource(nullptr, removeMyself);
    loop->addEventSource(bell);
    bell->release();  // the loop holds the only reference, which the action drops
    bell->interruptOccurred(nullptr, nullptr, 0);
    clock.waitUntilIdle();
    // wakeAll finds no sleeper here; it merely shows that the loop still accepts a source and runs
    // gated actions.
    Shared shared;
    shared.gate = addGate();
    EXPECT_EQ(shared.gate->runAction(wakeAll, &shared), kIOReturnSuccess);  // the loop goes on
}

}  // namespace
