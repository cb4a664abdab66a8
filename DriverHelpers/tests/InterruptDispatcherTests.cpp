// Registration limits, call order and removal while a walk is running, as the interrupt consumers see them.
#include <DriverHelpers/InterruptDispatcher.h>

#include <gtest/gtest.h>

#include <Machine/Log.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace com_velnor_kdt_DriverHelpers;

namespace {

// Looked up in the log as they stand, so the texts, with "Callbac" as spelled here, have to match
// what the dispatcher logs.
const char kFullLine[] = "InterruptDispatcher::registerInterruptCallbac - cannot register interrupt callback";
const char kNotFoundLine[] = "InterruptDispatcher::unregisterInterruptCallback - interrupt callback was not found";

// Appends its name to a shared trace on every call, and runs an optional action in the primary phase.
class Recorder : public InterruptHandler {
public:
    Recorder(std::string name, std::vector<std::string>& trace) : m_name(std::move(name)), m_trace(trace) {}

    void handlePrimaryInterrupt(const InterruptDispatcher* source) override
    {
        // The name goes in before the action, so a handler that removes itself still shows up in
        // the trace.
        m_trace.push_back(m_name);
        if (onPrimary) {
            onPrimary();
        }
    }
    void handleSecondaryInterrupt(const InterruptDispatcher* source) override { m_trace.push_back(m_name + "'"); }

    std::function<void()> onPrimary;

private:
    std::string m_name;
    std::vector<std::string>& m_trace;
};

class InterruptDispatcherTest : public testing::Test {
protected:
    std::vector<std::string> walkPrimary()
    {
        trace.clear();
        dispatcher.dispatchPrimaryInterrupt();
        return trace;
    }

    // Declared before the recorders, which keep a reference to it, so that it is built before them
    // and destroyed after them.
    std::vector<std::string> trace;
    InterruptDispatcher dispatcher;
    Recorder a{"A", trace}, b{"B", trace}, c{"C", trace}, d{"D", trace};
};

using Trace = std::vector<std::string>;

}  // namespace

TEST_F(InterruptDispatcherTest, NinthRegistrationIsRefusedAndTheEightKeepBeingCalled)
{
    std::vector<std::unique_ptr<Recorder>> handlers;
    Trace expected;
    for (int i = 0; i < 8; ++i) {
        // The dispatcher gets plain pointers, so each recorder lives on the heap: the vector may
        // grow and move its owners without moving the recorders.
        handlers.push_back(std::make_unique<Recorder>(std::to_string(i), trace));
        dispatcher.registerInterruptCallback(handlers.back().get(), kInterruptTypePrimary);
        expected.push_back(std::to_string(i));
    }
    Machine::Log::Capture log;
    dispatcher.registerInterruptCallback(&a, kInterruptTypePrimary);
    EXPECT_EQ(log.count(kFullLine), 1u);
    EXPECT_EQ(walkPrimary(), expected);

    // The secondary list has its own eight places.
    dispatcher.registerInterruptCallback(&a, kInterruptTypeSecondary);
    // A count still at 1 shows that the full primary list did not turn this registration away.
    EXPECT_EQ(log.count(kFullLine), 1u);
}

TEST_F(InterruptDispatcherTest, RemovalKeepsTheOrderOfTheOthers)
{
    for (Recorder* handler : {&a, &b, &c}) {
        dispatcher.registerInterruptCallback(handler, kInterruptTypePrimary);
    }
    dispatcher.unregisterInterruptCallback(&b, kInterruptTypePrimary);
    EXPECT_EQ(walkPrimary(), (Trace{"A", "C"}));
    dispatcher.registerInterruptCallback(&b, kInterruptTypePrimary);
    EXPECT_EQ(walkPrimary(), (Trace{"A", "C", "B"}));
}

TEST_F(InterruptDispatcherTest, HandlerRegisteredTwiceIsCalledTwiceUntilRemovedOnce)
{
    dispatcher.registerInterruptCallback(&a, kInterruptTypePrimary);
    dispatcher.registerInterruptCallback(&b, kInterruptTypePrimary);
    dispatcher.registerInterruptCallback(&a, kInterruptTypePrimary);
    EXPECT_EQ(walkPrimary(), (Trace{"A", "B", "A"}));
    // One removal takes out the first match only, so A, B, A becomes B, A rather than A, B.
    dispatcher.unregisterInterruptCallback(&a, kInterruptTypePrimary);
    EXPECT_EQ(walkPrimary(), (Trace{"B", "A"}));
}

TEST_F(InterruptDispatcherTest, RemovingDuringAWalkSkipsNoLiveHandler)
{
    // Each case removes one handler from inside A's call: the walk already under way still calls the three
    // registered when it began, the next walk only the survivors.
    struct Case {
        Recorder* removed;
        Trace next;
    };
    for (const Case& removal : {Case{&a, {"B", "C"}}, Case{&b, {"A", "C"}}, Case{&c, {"A", "B"}}}) {
        InterruptDispatcher local;
        for (Recorder* handler : {&a, &b, &c}) {
            local.registerInterruptCallback(handler, kInterruptTypePrimary);
        }
        a.onPrimary = [&] {
            // In the first case A removes itself from inside its own call. Such a removal returns
            // without waiting for that call to end, as waiting on itself would block the walk for
            // good.
            local.unregisterInterruptCallback(removal.removed, kInterruptTypePrimary);
            // Clearing the hook lets A do the removal just once. It comes last because the
            // assignment destroys the running lambda, captures included.
            a.onPrimary = nullptr;
        };
        trace.clear();
        local.dispatchPrimaryInterrupt();
        EXPECT_EQ(trace, (Trace{"A", "B", "C"}));
        trace.clear();
        local.dispatchPrimaryInterrupt();
        EXPECT_EQ(trace, removal.next);
    }
}

TEST_F(InterruptDispatcherTest, TwoRemovalsDuringAWalkSkipNoLiveHandler)
{
    for (Recorder* handler : {&a, &b, &c, &d}) {
        dispatcher.registerInterruptCallback(handler, kInterruptTypePrimary);
    }
    a.onPrimary = [&] {
        dispatcher.unregisterInterruptCallback(&a, kInterruptTypePrimary);
        dispatcher.unregisterInterruptCallback(&b, kInterruptTypePrimary);
        a.onPrimary = nullptr;
    };
    // The walk goes by the list as it stood at its start. Going by live positions, the two
    // removals would move C and D to places 0 and 1, and the walk, at place 1 next, would miss C.
    EXPECT_EQ(walkPrimary(), (Trace{"A", "B", "C", "D"}));
    EXPECT_EQ(walkPrimary(), (Trace{"C", "D"}));
}

// Its owner may free a handler once its removal returns: a removal waits for a call under way on another thread.
// It holds no lock meanwhile, so the handler may register another one.
TEST_F(InterruptDispatcherTest, RemovalReturnsOnlyAfterACallUnderWayOnAnotherThread)
{
    // inCall tells the main thread that A's call has begun, removing tells the handler that the
    // removal is about to start, and removed is set once it has returned. The handler samples
    // removed at its very end into removedDuringCall.
    std::atomic<bool> inCall{false}, removing{false}, removed{false}, removedDuringCall{false};
    a.onPrimary = [&] {
        inCall.store(true);
        while (!removing.load()) {
            std::this_thread::yield();
        }
        // Every chance for a removal that does not wait to return before this call ends.
        for (int i = 0; i < 10000 && !removed.load(); ++i) {
            std::this_thread::yield();
        }
        dispatcher.registerInterruptCallback(&b, kInterruptTypePrimary);
        removedDuringCall.store(removed.load());
    };
    dispatcher.registerInterruptCallback(&a, kInterruptTypePrimary);
    std::thread walk([&] { dispatcher.dispatchPrimaryInterrupt(); });
    // Without this wait the removal could come before the walk began, and A would not be called at
    // all.
    while (!inCall.load()) {
        std::this_thread::yield();
    }
    // Set before the removal, which blocks until the handler ends; the handler in turn spins until
    // it sees this flag, so the other order would hang.
    removing.store(true);
    dispatcher.unregisterInterruptCallback(&a, kInterruptTypePrimary);
    removed.store(true);
    // After the join the trace can be read and cleared without racing the walk.
    walk.join();
    EXPECT_FALSE(removedDuringCall.load());
    // The hook refers to this test's local flags, which go away before the recorder does.
    a.onPrimary = nullptr;
    EXPECT_EQ(walkPrimary(), (Trace{"B"}));
}

TEST_F(InterruptDispatcherTest, RemovingAnUnknownHandlerLogsAndChangesNothing)
{
    Machine::Log::Capture log;
    // The primary list is empty here, a case that returns without a log line; with two handlers
    // registered below, a miss is logged.
    dispatcher.unregisterInterruptCallback(&a, kInterruptTypePrimary);
    EXPECT_TRUE(log.lines().empty()) << "an empty list logs nothing";

    dispatcher.registerInterruptCallback(&a, kInterruptTypePrimary);
    dispatcher.registerInterruptCallback(&b, kInterruptTypePrimary);
    dispatcher.unregisterInterruptCallback(&c, kInterruptTypePrimary);
    EXPECT_EQ(log.count(kNotFoundLine), 1u);
    EXPECT_EQ(walkPrimary(), (Trace{"A", "B"}));
}

TEST_F(InterruptDispatcherTest, AnyNonZeroTypeJoinsTheSecondaryList)
{
    dispatcher.registerInterruptCallback(&a, static_cast<InterruptTypeEnum>(2));
    dispatcher.registerInterruptCallback(&b, kInterruptTypePrimary);
    EXPECT_EQ(walkPrimary(), (Trace{"B"}));
    trace.clear();
    dispatcher.dispatchSecondaryInterrupt();
    EXPECT_EQ(trace, (Trace{"A'"}));
    // The values 2 and 7 both stand for the secondary list, so the handler registered with one is
    // removed with the other.
    dispatcher.unregisterInterruptCallback(&a, static_cast<InterruptTypeEnum>(7));
    trace.clear();
    dispatcher.dispatchSecondaryInterrupt();
    EXPECT_TRUE(trace.empty());
}
