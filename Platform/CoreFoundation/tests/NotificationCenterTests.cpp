// Distributed notifications within the process: matching, copies of the user info, and safe removal.
#include "CFTestSupport.h"

#include <Machine/Clock.h>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

using CFTest::Ref;
using CFTest::text;

const CFStringRef kAvcNotification = CFSTR("com.velnor.kdt.AvcCodecNotification");

struct Received {
    std::vector<std::string> objects;
    std::thread::id thread;
    CFDictionaryRef userInfo = nullptr;
};

void record(CFNotificationCenterRef, void* observer, CFNotificationName, const void* object, CFDictionaryRef info)
{
    auto* received = static_cast<Received*>(observer);
    received->objects.push_back(object ? text(static_cast<CFStringRef>(object)) : "(null)");
    received->thread = std::this_thread::get_id();
    received->userInfo = info;
}

TEST(NotificationCenter, PostReachesMatchingObserversOnThePostingThread)
{
    CFNotificationCenterRef center = CFNotificationCenterGetDistributedCenter();
    Received anyObject, requestsOnly, everything;
    CFNotificationCenterAddObserver(center, &anyObject, record, kAvcNotification, nullptr,
                                    CFNotificationSuspensionBehaviorDeliverImmediately);
    CFNotificationCenterAddObserver(center, &requestsOnly, record, kAvcNotification, CFSTR("RequestingHardware"),
                                    CFNotificationSuspensionBehaviorDeliverImmediately);
    CFNotificationCenterAddObserver(center, &everything, record, nullptr, nullptr,
                                    CFNotificationSuspensionBehaviorDeliverImmediately);

    CFNotificationCenterPostNotification(center, kAvcNotification, CFSTR("RequestingHardware"), nullptr, true);
    CFNotificationCenterPostNotification(center, kAvcNotification, CFSTR("ReleasedHardware"), nullptr, true);
    CFNotificationCenterPostNotification(center, CFSTR("other"), nullptr, nullptr, true);
    Ref<CFNumberRef> notAString(CFNumberCreate(nullptr, kCFNumberSInt32Type, &anyObject));
    CFNotificationCenterPostNotification(center, kAvcNotification, notAString, nullptr, true);  // refused

    EXPECT_EQ(anyObject.objects, (std::vector<std::string>{"RequestingHardware", "ReleasedHardware"}));
    EXPECT_EQ(requestsOnly.objects, (std::vector<std::string>{"RequestingHardware"}));
    EXPECT_EQ(everything.objects, (std::vector<std::string>{"RequestingHardware", "ReleasedHardware", "(null)"}));
    EXPECT_EQ(anyObject.thread, std::this_thread::get_id());

    // The user info arrives as an equal copy.
    const void* keys[] = {CFSTR("key")};
    const void* values[] = {CFSTR("value")};
    Ref<CFDictionaryRef> info(CFDictionaryCreate(nullptr, keys, values, 1, &kCFTypeDictionaryKeyCallBacks,
                                                 &kCFTypeDictionaryValueCallBacks));
    Received withInfo;
    CFNotificationCenterAddObserver(center, &withInfo, [](CFNotificationCenterRef, void* observer,
                                                          CFNotificationName, const void*, CFDictionaryRef info) {
        auto* received = static_cast<Received*>(observer);
        received->userInfo = info;
        EXPECT_EQ(text((CFStringRef)CFDictionaryGetValue(info, CFSTR("key"))), "value");
    }, CFSTR("with info"), nullptr, CFNotificationSuspensionBehaviorDeliverImmediately);
    CFNotificationCenterPostNotification(center, CFSTR("with info"), nullptr, info, true);
    EXPECT_NE(withInfo.userInfo, nullptr);
    EXPECT_NE(withInfo.userInfo, info.ref);

    for (Received* observer : {&anyObject, &requestsOnly, &everything, &withInfo})
        CFNotificationCenterRemoveEveryObserver(center, observer);
    CFNotificationCenterPostNotification(center, kAvcNotification, CFSTR("RequestingHardware"), nullptr, true);
    EXPECT_EQ(anyObject.objects.size(), 2u);
}

struct Blocking {
    std::promise<void> entered;
    std::shared_future<void> release;
    std::atomic<int> calls{0};
};

TEST(NotificationCenter, RemovalWaitsForACallbackRunningOnAnotherThread)
{
    Machine::Clock::get().useVirtualTime(false);
    CFNotificationCenterRef center = CFNotificationCenterGetDistributedCenter();
    std::promise<void> releasePromise;
    Blocking observer;
    observer.release = releasePromise.get_future().share();
    CFNotificationCenterAddObserver(center, &observer, [](CFNotificationCenterRef, void* info, CFNotificationName,
                                                          const void*, CFDictionaryRef) {
        auto* blocking = static_cast<Blocking*>(info);
        if (blocking->calls++ == 0)
            blocking->entered.set_value();
        blocking->release.wait();
    }, CFSTR("blocking"), nullptr, CFNotificationSuspensionBehaviorDeliverImmediately);

    std::thread poster([&] { CFNotificationCenterPostNotification(center, CFSTR("blocking"), nullptr, nullptr, true); });
    observer.entered.get_future().wait();

    std::atomic<bool> removed{false};
    Machine::Clock::ThreadTicket ticket;  // the remover counts as a machine thread from here
    std::thread remover([&, ticket = std::move(ticket)]() mutable {
        Machine::Clock::ThreadScope machineThread(std::move(ticket));
        CFNotificationCenterRemoveObserver(center, &observer, CFSTR("blocking"), nullptr);
        removed = true;
    });
    Machine::Clock::get().waitUntilIdle();  // the remover is blocked on its platform wait
    EXPECT_FALSE(removed);
    releasePromise.set_value();
    remover.join();
    poster.join();
    EXPECT_TRUE(removed);

    CFNotificationCenterPostNotification(center, CFSTR("blocking"), nullptr, nullptr, true);
    EXPECT_EQ(observer.calls, 1);
    Machine::Clock::get().useRealTime();
}

TEST(NotificationCenter, AnObserverMayRemoveItselfFromItsCallback)
{
    CFNotificationCenterRef center = CFNotificationCenterGetDistributedCenter();
    int calls = 0;
    CFNotificationCenterAddObserver(center, &calls, [](CFNotificationCenterRef center, void* observer,
                                                       CFNotificationName, const void*, CFDictionaryRef) {
        ++*static_cast<int*>(observer);
        CFNotificationCenterRemoveEveryObserver(center, observer);
    }, CFSTR("once"), nullptr, CFNotificationSuspensionBehaviorDeliverImmediately);
    CFNotificationCenterPostNotification(center, CFSTR("once"), nullptr, nullptr, true);
    CFNotificationCenterPostNotification(center, CFSTR("once"), nullptr, nullptr, true);
    EXPECT_EQ(calls, 1);
}

}  // namespace
