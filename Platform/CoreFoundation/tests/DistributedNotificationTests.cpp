// Distributed notifications between processes of the user over the session bus: a post from another process
// reaches an observer here on its run loop, with its object and user info, and a post of this process reaches its
// own observers once. Run under dbus-run-session (ctest does).
#include "CFTestSupport.h"

#include <CoreFoundation/HL40DistributedNotifications.h>

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using CFTest::text;

struct Received {
    std::vector<std::string> objects;
    std::thread::id thread;
    std::string player;
};

void record(CFNotificationCenterRef, void* observer, CFNotificationName, const void* object, CFDictionaryRef info)
{
    auto* received = static_cast<Received*>(observer);
    received->objects.push_back(object ? text(static_cast<CFStringRef>(object)) : "(null)");
    received->thread = std::this_thread::get_id();
    auto player = info ? static_cast<CFStringRef>(CFDictionaryGetValue(info, CFSTR("player"))) : nullptr;
    received->player = player ? text(player) : "";
}

void postFromAnotherProcess(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), HL40_NOTIFICATION_POSTER);
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, HL40_NOTIFICATION_POSTER, nullptr, nullptr, argv.data(), environ), 0);
    int status = -1;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Runs this thread's loop until the observer has count notifications, for at most ten seconds.
bool runUntil(const Received& received, size_t count)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (received.objects.size() < count && std::chrono::steady_clock::now() < deadline)
        CFRunLoopRunInMode(kCFRunLoopDefaultMode, 1, true);
    return received.objects.size() >= count;
}

class DistributedNotifications : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        ASSERT_TRUE(bus && *bus) << "no session bus: run this under dbus-run-session, as ctest does";
    }
};

TEST_F(DistributedNotifications, APostOfAnotherProcessReachesTheObserverOnItsRunLoop)
{
    CFNotificationCenterRef center = CFNotificationCenterGetDistributedCenter();
    Received received;
    CFNotificationCenterAddObserver(center, &received, record, CFSTR("com.velnor.kdt.AvcCodecNotification"), nullptr,
                                    CFNotificationSuspensionBehaviorDeliverImmediately);
    postFromAnotherProcess({"com.velnor.kdt.AvcCodecNotification", "RequestingHardware", "player", "7"});
    postFromAnotherProcess({"com.velnor.kdt.AvcCodecNotification", "-"});
    ASSERT_TRUE(runUntil(received, 2));
    EXPECT_EQ(received.objects, (std::vector<std::string>{"RequestingHardware", "(null)"}));
    EXPECT_EQ(received.thread, std::this_thread::get_id());
    CFNotificationCenterRemoveEveryObserver(center, &received);
}

TEST_F(DistributedNotifications, ThisProcessHearsItsOwnPostOnce)
{
    CFNotificationCenterRef center = CFNotificationCenterGetDistributedCenter();
    Received received;
    CFNotificationCenterAddObserver(center, &received, record, CFSTR("own"), nullptr,
                                    CFNotificationSuspensionBehaviorDeliverImmediately);
    const void* keys[] = {CFSTR("player")};
    const void* values[] = {CFSTR("3")};
    CFTest::Ref<CFDictionaryRef> info(CFDictionaryCreate(nullptr, keys, values, 1, &kCFTypeDictionaryKeyCallBacks,
                                                         &kCFTypeDictionaryValueCallBacks));
    CFNotificationCenterPostNotification(center, CFSTR("own"), CFSTR("here"), info, true);
    // The bus hands out messages in the order it got them: once the later post of another process is here, an
    // echo of ours would have come too.
    postFromAnotherProcess({"own", "marker"});
    ASSERT_TRUE(runUntil(received, 2));
    CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, false);
    EXPECT_EQ(received.objects, (std::vector<std::string>{"here", "marker"}));
    CFNotificationCenterRemoveEveryObserver(center, &received);
}

// A program that started another to post knows when the posts are here: once settled, one turn of the run loop
// delivers them all, with no waiting.
TEST_F(DistributedNotifications, SettlingHandsOverEveryPostRoutedBefore)
{
    CFNotificationCenterRef center = CFNotificationCenterGetDistributedCenter();
    Received received;
    CFNotificationCenterAddObserver(center, &received, record, CFSTR("settled"), nullptr,
                                    CFNotificationSuspensionBehaviorDeliverImmediately);
    for (size_t posts = 1; posts <= 10; ++posts) {
        postFromAnotherProcess({"settled", std::to_string(posts)});
        ASSERT_TRUE(HL40SettleDistributedNotifications());
        CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, true);
        ASSERT_EQ(received.objects.size(), posts);
    }
    CFNotificationCenterRemoveEveryObserver(center, &received);
}

TEST_F(DistributedNotifications, TheUserInfoCrossesAsAPropertyList)
{
    CFNotificationCenterRef center = CFNotificationCenterGetDistributedCenter();
    Received received;
    CFNotificationCenterAddObserver(center, &received, record, CFSTR("with info"), nullptr,
                                    CFNotificationSuspensionBehaviorDeliverImmediately);
    postFromAnotherProcess({"with info", "x", "player", "<&>\"é"});
    ASSERT_TRUE(runUntil(received, 1));
    EXPECT_EQ(received.player, "<&>\"é");
    CFNotificationCenterRemoveEveryObserver(center, &received);
}

}  // namespace
