// Distributed notifications within the process: matching, delivery on the observer's run loop, copies of the user
// info, and safe removal.
#include "CFTestSupport.h"

#include <Machine/Clock.h>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using CFTest::Ref;
using CFTest::text;

// Posts notifications to the process-wide center and checks who hears them, on which thread and
// how often. An observer is identified by the address of a test's local variable, and the callback
// writes its findings through that pointer. Posting just queues the delivery: the callback runs
// when the thread that added the observer runs its loop, so tests post first and then run the
// loop. Observers are removed before their variables go out of scope, because the center outlives
// the tests.
const CFStringRef kAvcNotification = CFSTR("com.velnor.kdt.AvcCodecNotification");

// Has no lock. It is written by the thread whose loop delivers, and another thread may read it
// only after joining that one.
struct Received {
    std::vector<std::string> objects;
    std::thread::id thread;
    bool hadUserInfo = false;
};

void record(CFNotificationCenterRef, void* observer, CFNotificationName, const void* object, CFDictionaryRef info)
{
    auto* received = static_cast<Received*>(observer);
    // The cast to a string is unchecked; it relies on the center refusing objects of other types,
    // which the first test covers.
    received->objects.push_back(object ? text(static_cast<CFStringRef>(object)) : "(null)");
    received->thread = std::this_thread::get_id();
    received->hadUserInfo = info != nullptr;
}

// Performs what is waiting for this thread's loop.
void runPending()
{
    // Zero seconds gives the loop one pass without waiting, so posts must have been made before
    // this call.
    CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, false);
}

TEST(NotificationCenter, PostReachesMatchingObserversOnTheirRunLoop)
{
    CFNotificationCenterRef center = CFNotificationCenterGetDistributedCenter();
    Received anyObject, requestsOnly, everything;
    CFNotificationCenterAddObserver(center, &anyObject, record, kAvcNotification, nullptr,
                                    CFNotificationSuspensionBehaviorDeliverImmediately);
    CFNotificationCenterAddObserver(center, &requestsOnly, record, kAvcNotification, CFSTR("RequestingHardware"),
                                    CFNotificationSuspensionBehaviorDeliverImmediately);
    // A null name matches all names, as a null object matches all objects.
    CFNotificationCenterAddObserver(center, &everything, record, nullptr, nullptr,
                                    CFNotificationSuspensionBehaviorDeliverImmediately);

    // Posts from a second thread so that delivery on the poster's thread would be noticed: the
    // callback must report the id of the test's own thread.
    std::thread poster([&] {
        CFNotificationCenterPostNotification(center, kAvcNotification, CFSTR("RequestingHardware"), nullptr, true);
        CFNotificationCenterPostNotification(center, kAvcNotification, CFSTR("ReleasedHardware"), nullptr, true);
        CFNotificationCenterPostNotification(center, CFSTR("other"), nullptr, nullptr, true);
        // Its type matters here, not its value. The observer that takes any name and object would
        // list a fourth entry if this post got through.
        Ref<CFNumberRef> notAString(CFNumberCreate(nullptr, kCFNumberSInt32Type, &anyObject));
        CFNotificationCenterPostNotification(center, kAvcNotification, notAString, nullptr, true);  // refused
    });
    // Once joined, all posts have been made, so an empty list below means that delivery waits for
    // the loop.
    poster.join();
    EXPECT_TRUE(anyObject.objects.empty()) << "nothing is delivered before the observer's loop runs";
    runPending();

    EXPECT_EQ(anyObject.objects, (std::vector<std::string>{"RequestingHardware", "ReleasedHardware"}));
    EXPECT_EQ(requestsOnly.objects, (std::vector<std::string>{"RequestingHardware"}));
    // The "(null)" entry is the post named "other", which has no object and reaches just the
    // observer without a name filter.
    EXPECT_EQ(everything.objects, (std::vector<std::string>{"RequestingHardware", "ReleasedHardware", "(null)"}));
    EXPECT_EQ(anyObject.thread, std::this_thread::get_id());

    for (Received* observer : {&anyObject, &requestsOnly, &everything})
        CFNotificationCenterRemoveEveryObserver(center, observer);
    // Posted after the removal; the count of 2 from before must not grow.
    CFNotificationCenterPostNotification(center, kAvcNotification, CFSTR("RequestingHardware"), nullptr, true);
    runPending();
    EXPECT_EQ(anyObject.objects.size(), 2u);
}

TEST(NotificationCenter, TheUserInfoArrivesAsAnEqualCopy)
{
    CFNotificationCenterRef center = CFNotificationCenterGetDistributedCenter();
    const void* keys[] = {CFSTR("key")};
    const void* values[] = {CFSTR("value")};
    Ref<CFDictionaryRef> info(CFDictionaryCreate(nullptr, keys, values, 1, &kCFTypeDictionaryKeyCallBacks,
                                                 &kCFTypeDictionaryValueCallBacks));
    struct Seen {
        CFDictionaryRef original;
        int calls = 0;
    } seen{info.ref};
    // A lambda without captures can serve as a C callback, so its state has to come through the
    // observer pointer.
    CFNotificationCenterAddObserver(center, &seen, [](CFNotificationCenterRef, void* observer, CFNotificationName,
                                                      const void*, CFDictionaryRef userInfo) {
        auto* state = static_cast<Seen*>(observer);
        ++state->calls;
        ASSERT_NE(userInfo, nullptr);
        // A different pointer with equal contents shows that the observer gets a copy and not the
        // poster's dictionary.
        EXPECT_NE(userInfo, state->original);
        EXPECT_TRUE(CFEqual(userInfo, state->original));
    }, CFSTR("with info"), nullptr, CFNotificationSuspensionBehaviorDeliverImmediately);
    CFNotificationCenterPostNotification(center, CFSTR("with info"), nullptr, info, true);
    runPending();
    // The checks above sit inside the callback, so without this count the test would pass if
    // nothing were delivered.
    EXPECT_EQ(seen.calls, 1);
    CFNotificationCenterRemoveEveryObserver(center, &seen);
}

TEST(NotificationCenter, EachObserverHearsOnTheLoopOfTheThreadThatAddedIt)
{
    CFNotificationCenterRef center = CFNotificationCenterGetDistributedCenter();
    Received onWorker;
    std::promise<void> added;
    std::thread worker([&] {
        CFNotificationCenterAddObserver(center, &onWorker, record, CFSTR("to the worker"), nullptr,
                                        CFNotificationSuspensionBehaviorDeliverImmediately);
        // Lets the test thread post only after the observer exists; an earlier post would find
        // nobody.
        added.set_value();
        // Returns after the first delivery, and the 60 seconds just bound a failure. A post made
        // before the loop starts waits in it.
        CFRunLoopRunInMode(kCFRunLoopDefaultMode, 60, true);
        CFNotificationCenterRemoveEveryObserver(center, &onWorker);
    });
    added.get_future().wait();
    CFNotificationCenterPostNotification(center, CFSTR("to the worker"), CFSTR("hello"), nullptr, true);
    // Taken before the join, after which the thread object no longer has an id.
    std::thread::id workerId = worker.get_id();
    worker.join();
    EXPECT_EQ(onWorker.objects, (std::vector<std::string>{"hello"}));
    EXPECT_EQ(onWorker.thread, workerId);

    // The worker's loop is gone with its thread: a later post goes nowhere and harms nothing.
    CFNotificationCenterPostNotification(center, CFSTR("to the worker"), CFSTR("late"), nullptr, true);
}

// A callback that stays inside until released, waiting as a machine thread does.
struct Blocking {
    std::mutex mutex;
    Machine::WaitQueue changed;
    bool entered = false;
    bool released = false;
    std::atomic<int> calls{0};
};

TEST(NotificationCenter, RemovalWaitsForACallbackRunningOnAnotherThread)
{
    Machine::Clock::get().useVirtualTime(false);
    CFNotificationCenterRef center = CFNotificationCenterGetDistributedCenter();
    Blocking observer;
    std::promise<void> added;
    // The ticket is made on this thread before the worker starts, then moved into the lambda and
    // on into the scope. That second move is why the lambda is mutable.
    Machine::Clock::ThreadTicket workerTicket;
    std::thread worker([&, ticket = std::move(workerTicket)]() mutable {
        Machine::Clock::ThreadScope machineThread(std::move(ticket));
        CFNotificationCenterAddObserver(center, &observer, [](CFNotificationCenterRef, void* info,
                                                              CFNotificationName, const void*, CFDictionaryRef) {
            auto* blocking = static_cast<Blocking*>(info);
            ++blocking->calls;
            std::unique_lock<std::mutex> lock(blocking->mutex);
            blocking->entered = true;
            blocking->changed.wakeAll();
            // Checks the flag again after each wake-up, so a wake-up without a release doesn't let
            // the callback go.
            while (!blocking->released)
                blocking->changed.wait(lock);
        }, CFSTR("blocking"), nullptr, CFNotificationSuspensionBehaviorDeliverImmediately);
        added.set_value();
        CFRunLoopRunInMode(kCFRunLoopDefaultMode, 60, true);
    });
    added.get_future().wait();
    CFNotificationCenterPostNotification(center, CFSTR("blocking"), nullptr, nullptr, true);
    Machine::Clock::get().waitUntilIdle();  // the worker waits inside the callback
    {
        std::lock_guard<std::mutex> lock(observer.mutex);
        ASSERT_TRUE(observer.entered);
    }

    // Atomic because this thread reads it while the remover may be writing it.
    std::atomic<bool> removed{false};
    Machine::Clock::ThreadTicket removerTicket;
    std::thread remover([&, ticket = std::move(removerTicket)]() mutable {
        Machine::Clock::ThreadScope machineThread(std::move(ticket));
        CFNotificationCenterRemoveObserver(center, &observer, CFSTR("blocking"), nullptr);
        removed = true;
    });
    Machine::Clock::get().waitUntilIdle();  // the remover is blocked on its platform wait
    // Had the removal returned by now, its caller could destroy the observer while the callback is
    // still using it.
    EXPECT_FALSE(removed);
    {
        std::lock_guard<std::mutex> lock(observer.mutex);
        // Set under the mutex that the callback holds when it checks the flag, so the wake-up
        // can't fall between its check and its wait.
        observer.released = true;
        observer.changed.wakeAll();
    }
    remover.join();
    worker.join();
    EXPECT_TRUE(removed);

    CFNotificationCenterPostNotification(center, CFSTR("blocking"), nullptr, nullptr, true);
    // Still the one call from before: the post after the removal reaches nobody.
    EXPECT_EQ(observer.calls, 1);
    // The clock is shared by the process, so the switch to virtual time made at the start is
    // undone for later tests.
    Machine::Clock::get().useRealTime();
}

TEST(NotificationCenter, AnObserverMayRemoveItselfFromItsCallback)
{
    CFNotificationCenterRef center = CFNotificationCenterGetDistributedCenter();
    int calls = 0;
    CFNotificationCenterAddObserver(center, &calls, [](CFNotificationCenterRef center, void* observer,
                                                       CFNotificationName, const void*, CFDictionaryRef) {
        ++*static_cast<int*>(observer);
        // The removal is called from within the callback it concerns, on the same thread. Waiting
        // for that callback to finish, as a removal from another thread does, would block forever
        // here.
        CFNotificationCenterRemoveEveryObserver(center, observer);
    }, CFSTR("once"), nullptr, CFNotificationSuspensionBehaviorDeliverImmediately);
    CFNotificationCenterPostNotification(center, CFSTR("once"), nullptr, nullptr, true);
    // Both posts are queued before the loop runs. The first delivery removes the observer, so the
    // second, though already waiting, must be dropped and the count stays at 1.
    CFNotificationCenterPostNotification(center, CFSTR("once"), nullptr, nullptr, true);
    runPending();
    EXPECT_EQ(calls, 1);
}

}  // namespace
