// Tests of interrupts: a provider's lines, the filter on the interrupt thread and the action on the loop.
#include "KernelFixture.h"
#include "TestDrivers.h"

#include <IOKit/IOFilterInterruptEventSource.h>
#include <IOKit/IOWorkLoop.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

struct Seen {
    std::atomic<int> filters{0};
    std::atomic<int> filtersDone{0};
    std::atomic<int> actions{0};
    std::atomic<int> lastCount{0};
    std::atomic<bool> filterOnLoop{false};
    std::atomic<bool> filterOnClock{false};
    std::atomic<bool> filterOnDevice{false};
    std::atomic<bool> actionOnLoop{false};
    std::atomic<bool> actionOnClock{false};
    std::atomic<bool> actionInGate{false};
    std::atomic<bool> blockInAction{false};
    std::atomic<bool> claim{true};
    std::atomic<bool> signalItself{false};
    std::atomic<bool> blockInFilter{false};
    std::atomic<bool> disableInFilter{false};
};
Seen g_seen;

bool filter(OSObject*, IOFilterInterruptEventSource* sender)
{
    ++g_seen.filters;
    g_seen.filterOnLoop = sender->onThread();
    g_seen.filterOnClock = Machine::Clock::get().onCalloutThread();
    g_seen.filterOnDevice = Machine::onDeviceThread();
    if (g_seen.blockInFilter)
        IOSleep(1);
    if (g_seen.disableInFilter)
        sender->disable();
    if (g_seen.signalItself)
        sender->signalInterrupt();
    ++g_seen.filtersDone;
    return g_seen.claim;
}

void action(OSObject*, IOInterruptEventSource* sender, int count)
{
    ++g_seen.actions;
    g_seen.lastCount = count;
    g_seen.actionOnLoop = sender->onThread();
    g_seen.actionOnClock = Machine::Clock::get().onCalloutThread();
    g_seen.actionInGate = sender->getWorkLoop()->inGate();
    if (g_seen.blockInAction)
        IOSleep(1);
}

class Interrupts : public KernelTest {
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        g_seen.filters = 0;
        g_seen.filtersDone = 0;
        g_seen.actions = 0;
        g_seen.claim = true;
        g_seen.signalItself = false;
        g_seen.blockInFilter = false;
        g_seen.disableInFilter = false;
        g_seen.blockInAction = false;
        nub = publishNub(IOKernel::resources(), "device");
        loop = IOWorkLoop::workLoop();
        source = IOFilterInterruptEventSource::filterInterruptEventSource(nullptr, action, filter, nub, 1);
        ASSERT_NE(source, nullptr);
        loop->addEventSource(source);
        source->enable();
    }
    void TearDown() override
    {
        source->disable();
        loop->removeEventSource(source);
        source->release();
        loop->release();
        KernelTest::TearDown();
    }

    TestNub* nub = nullptr;
    IOWorkLoop* loop = nullptr;
    IOFilterInterruptEventSource* source = nullptr;
};

// Raises the line from the clock's thread, as the box's time does.
void raiseFromCallout(TestNub* nub)
{
    Machine::Clock::get().callAt(Machine::Clock::get().now(), [nub] { nub->causeInterrupt(1); });
}

TEST_F(Interrupts, FilterOnTheInterruptThreadThenActionOnTheLoop)
{
    EXPECT_EQ(nub->causeInterrupt(1), kIOReturnSuccess);
    clock.waitUntilIdle();
    EXPECT_EQ(g_seen.filters.load(), 1);
    EXPECT_FALSE(g_seen.filterOnLoop.load());
    EXPECT_EQ(g_seen.actions.load(), 1);
    EXPECT_TRUE(g_seen.actionOnLoop.load());
    EXPECT_EQ(g_seen.lastCount.load(), 1);

    raiseFromCallout(nub);  // on the virtual clock the clock's thread never runs a filter
    clock.waitUntilIdle();
    EXPECT_EQ(g_seen.actions.load(), 2);
    EXPECT_FALSE(g_seen.filterOnClock.load());
}

TEST_F(Interrupts, UnclaimedInterruptRunsNoAction)
{
    g_seen.claim = false;
    nub->causeInterrupt(1);
    clock.waitUntilIdle();
    EXPECT_EQ(g_seen.filters.load(), 1);
    EXPECT_EQ(g_seen.actions.load(), 0);

    g_seen.signalItself = true;  // a filter may signal the action itself and answer false
    nub->causeInterrupt(1);
    clock.waitUntilIdle();
    EXPECT_EQ(g_seen.actions.load(), 1);
}

TEST_F(Interrupts, MaskedInterruptWaitsForEnable)
{
    source->disable();
    nub->causeInterrupt(1);
    nub->causeInterrupt(1);  // merged with the pending one
    clock.waitUntilIdle();
    EXPECT_EQ(g_seen.filters.load(), 0);
    source->enable();
    clock.waitUntilIdle();
    EXPECT_EQ(g_seen.filters.load(), 1);
    EXPECT_EQ(g_seen.actions.load(), 1);
}

TEST_F(Interrupts, BlockingInTheFilterIsReported)
{
    clock.setAutoAdvance(false);
    g_seen.blockInFilter = true;
    nub->causeInterrupt(1);
    clock.advance(Machine::kNanosPerMilli);  // the filter's sleep ends
    EXPECT_TRUE(log.contains(Machine::kBlockingWaitReport));
    EXPECT_TRUE(log.contains("primary interrupt"));
    EXPECT_EQ(g_seen.actions.load(), 1);  // the machine goes on
}

TEST_F(Interrupts, LinesAreCheckedAndTyped)
{
    int type = -1;
    EXPECT_EQ(nub->getInterruptType(1, &type), kIOReturnSuccess);
    EXPECT_EQ(type, int(kIOInterruptTypePCIMessaged));
    EXPECT_EQ(nub->causeInterrupt(2), kIOReturnNoInterrupt);
    EXPECT_EQ(nub->registerInterrupt(1, nullptr, [](OSObject*, void*, IOService*, int) {}), kIOReturnNoResources);
    EXPECT_EQ(IOFilterInterruptEventSource::filterInterruptEventSource(nullptr, action, filter, nub, 5), nullptr);
}

class RealClockInterrupts : public Interrupts {
protected:
    bool realClock() const override { return true; }

    // Until `count` reached `value` (bounded, so that a hang fails instead).
    static bool waitFor(const std::atomic<int>& count, int value)
    {
        for (int i = 0; i < 10000 && count.load() < value; i++)
            IOSleep(1);
        return count.load() >= value;
    }
    static bool waitForActions(int actions) { return waitFor(g_seen.actions, actions); }
    // Callouts run one after another on the clock's thread: once one made now has run, every callout before it
    // (a raise's filter and its try at the gate) is over.
    static bool waitForTheClocksThread()
    {
        auto ran = std::make_shared<std::atomic<int>>(0);
        Machine::Clock::get().callAt(Machine::Clock::get().now(), [ran] { *ran = 1; });
        return waitFor(*ran, 1);
    }

    // Raises from the clock's thread until one's action runs there (the loop's own thread may hold the gate for a
    // pass of its own at first); false when none did.
    bool raiseUntilActionOnClock() const
    {
        for (int raised = 1; raised <= 100; raised++) {
            raiseFromCallout(nub);
            if (!waitForActions(raised))
                return false;
            if (g_seen.actionOnClock)
                return true;
        }
        return false;
    }
};

TEST_F(RealClockInterrupts, TheThreadsThatPlayTheBoxsTimeRunTheFilterOfTheirRaiseAndOthersGoToTheInterruptThread)
{
    raiseFromCallout(nub);
    ASSERT_TRUE(waitForActions(1));
    EXPECT_TRUE(g_seen.filterOnClock.load());
    EXPECT_TRUE(g_seen.actionOnLoop.load());

    nub->causeInterrupt(1);
    ASSERT_TRUE(waitForActions(2));
    EXPECT_FALSE(g_seen.filterOnClock.load());
    EXPECT_FALSE(g_seen.filterOnDevice.load());

    std::thread device([this] {
        Machine::markDeviceThread();
        nub->causeInterrupt(1);
    });
    device.join();
    ASSERT_TRUE(waitForActions(3));
    EXPECT_TRUE(g_seen.filterOnDevice.load());
    EXPECT_EQ(g_seen.filters.load(), 3);
}

// The action of a raise from the clock's thread runs right there, in the gate, when the gate is free; with the gate
// held elsewhere it runs on the loop's thread once the holder lets go.
TEST_F(RealClockInterrupts, TheClocksThreadRunsTheActionOfItsRaiseWhenTheGateIsFree)
{
    ASSERT_TRUE(raiseUntilActionOnClock());
    EXPECT_TRUE(g_seen.actionInGate.load());
    EXPECT_TRUE(g_seen.actionOnLoop.load());

    const int actions = g_seen.actions, filtered = g_seen.filtersDone;
    loop->closeGate();
    raiseFromCallout(nub);
    ASSERT_TRUE(waitFor(g_seen.filtersDone, filtered + 1));
    ASSERT_TRUE(waitForTheClocksThread());
    EXPECT_EQ(g_seen.actions.load(), actions);
    loop->openGate();
    ASSERT_TRUE(waitForActions(actions + 1));
    EXPECT_FALSE(g_seen.actionOnClock.load());
    EXPECT_TRUE(g_seen.actionOnLoop.load());
}

TEST_F(RealClockInterrupts, ALoopWhoseActionWaitedOnTheClocksThreadRunsOnItsOwnThreadFromThen)
{
    g_seen.blockInAction = true;
    ASSERT_TRUE(raiseUntilActionOnClock());

    g_seen.blockInAction = false;
    for (int i = 0; i < 3; i++) {
        const int actions = g_seen.actions;
        raiseFromCallout(nub);
        ASSERT_TRUE(waitForActions(actions + 1));
        EXPECT_FALSE(g_seen.actionOnClock.load());
        EXPECT_TRUE(g_seen.actionOnLoop.load());
    }
}

TEST_F(RealClockInterrupts, ALineWhoseFilterBlockedOnTheClocksThreadGoesToTheInterruptThread)
{
    g_seen.blockInFilter = true;
    raiseFromCallout(nub);
    ASSERT_TRUE(waitForActions(1));
    EXPECT_TRUE(g_seen.filterOnClock.load());
    EXPECT_TRUE(log.contains(Machine::kBlockingWaitReport));

    g_seen.blockInFilter = false;
    raiseFromCallout(nub);
    ASSERT_TRUE(waitForActions(2));
    EXPECT_FALSE(g_seen.filterOnClock.load());
}

TEST_F(RealClockInterrupts, AFilterOnTheClocksThreadCanMaskItsOwnLine)
{
    g_seen.disableInFilter = true;
    raiseFromCallout(nub);
    ASSERT_TRUE(waitFor(g_seen.filtersDone, 1));
    nub->causeInterrupt(1);  // masked now
    clock.waitUntilIdle();
    EXPECT_EQ(g_seen.filters.load(), 1);
}

}  // namespace
