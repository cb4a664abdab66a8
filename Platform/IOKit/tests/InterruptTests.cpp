// Tests of interrupts: a provider's lines, the filter on the interrupt thread and the action on the loop.
#include "KernelFixture.h"
#include "TestDrivers.h"

#include <IOKit/IOFilterInterruptEventSource.h>
#include <IOKit/IOWorkLoop.h>

#include <atomic>

namespace {

struct Seen {
    std::atomic<int> filters{0};
    std::atomic<int> actions{0};
    std::atomic<int> lastCount{0};
    std::atomic<bool> filterOnLoop{false};
    std::atomic<bool> actionOnLoop{false};
    std::atomic<bool> claim{true};
    std::atomic<bool> signalItself{false};
    std::atomic<bool> blockInFilter{false};
};
Seen g_seen;

bool filter(OSObject*, IOFilterInterruptEventSource* sender)
{
    ++g_seen.filters;
    g_seen.filterOnLoop = sender->onThread();
    if (g_seen.blockInFilter)
        IOSleep(1);
    if (g_seen.signalItself)
        sender->signalInterrupt();
    return g_seen.claim;
}

void action(OSObject*, IOInterruptEventSource* sender, int count)
{
    ++g_seen.actions;
    g_seen.lastCount = count;
    g_seen.actionOnLoop = sender->onThread();
}

class Interrupts : public KernelTest {
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        g_seen.filters = 0;
        g_seen.actions = 0;
        g_seen.claim = true;
        g_seen.signalItself = false;
        g_seen.blockInFilter = false;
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

TEST_F(Interrupts, FilterOnTheInterruptThreadThenActionOnTheLoop)
{
    EXPECT_EQ(nub->causeInterrupt(1), kIOReturnSuccess);
    clock.waitUntilIdle();
    EXPECT_EQ(g_seen.filters.load(), 1);
    EXPECT_FALSE(g_seen.filterOnLoop.load());
    EXPECT_EQ(g_seen.actions.load(), 1);
    EXPECT_TRUE(g_seen.actionOnLoop.load());
    EXPECT_EQ(g_seen.lastCount.load(), 1);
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

}  // namespace
