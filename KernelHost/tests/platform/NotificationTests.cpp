// Notifications from user space: matched, published and terminated services and general-interest messages,
// delivered on a run loop.
#include "IOKitLibTestSupport.h"

#include <string>

namespace {

// Checks that the arrival, departure and messages of services reach callbacks through a
// notification port. The port's source sits on the current thread's run loop, so the tests run
// that loop with runUntil and callbacks need no locking. Each callback writes into the object
// passed as its refcon, which has to outlive the registration. A matching notification calls again
// only after its iterator has been emptied, so both the tests and the callback drain it.
struct Seen {
    int calls = 0;
    std::vector<std::string> names;  // services taken from the iterator in the callbacks
};

std::string nameOf(io_service_t service)
{
    // A fixed-size buffer on the stack, copied into the returned string before it goes away.
    io_name_t name;
    return IORegistryEntryGetName(service, name) == kIOReturnSuccess ? name : "?";
}

// Takes every service from the iterator, which arms the next call.
void drain(io_iterator_t iterator, std::vector<std::string>* names)
{
    // Each service comes with a reference that belongs to the caller, and a null one marks the
    // end.
    while (io_service_t service = IOIteratorNext(iterator)) {
        if (names)
            names->push_back(nameOf(service));
        IOObjectRelease(service);
    }
}

void onServices(void* refcon, io_iterator_t iterator)
{
    auto* seen = static_cast<Seen*>(refcon);
    ++seen->calls;
    drain(iterator, &seen->names);
}

// Keeps the service only as a name to compare and takes no reference to it.
struct Message {
    io_service_t service;
    uint32_t type;
    uint64_t argument;
};

void onMessage(void* refcon, io_service_t service, uint32_t type, void* argument)
{
    // The pointer carries a plain number, so it is converted and never followed.
    static_cast<std::vector<Message>*>(refcon)->push_back({service, type, uint64_t(uintptr_t(argument))});
}

class NotificationTest : public IOKitLibTest {
protected:
    void SetUp() override
    {
        IOKitLibTest::SetUp();
        port = IONotificationPortCreate(kIOMasterPortDefault);
        // This must be the loop of the thread that runs the test. On another loop the callbacks
        // would not arrive while the test waits.
        CFRunLoopAddSource(CFRunLoopGetCurrent(), IONotificationPortGetRunLoopSource(port), kCFRunLoopDefaultMode);
    }
    void TearDown() override
    {
        IONotificationPortDestroy(port);
        IOKitLibTest::TearDown();
    }

    IONotificationPortRef port = nullptr;
};

// One published test service whose general interest is watched from the start.
class InterestNotificationTest : public NotificationTest {
protected:
    void SetUp() override
    {
        NotificationTest::SetUp();
        TestMachine::publish("svc");
        services = servicesOf("IOKitLibTestService");
        ASSERT_EQ(services.size(), 1u);
        // The refcon is a member of the fixture, so it stays valid until after TearDown has
        // released the notification.
        ASSERT_EQ(IOServiceAddInterestNotification(port, services[0], kIOGeneralInterest, onMessage, &messages,
                                                   &notification),
                  kIOReturnSuccess);
    }
    void TearDown() override
    {
        stopWatching();
        releaseAll(services);
        NotificationTest::TearDown();
    }
    // May be called twice, by a test and again by TearDown: the handle is set to null, so the
    // second call does nothing.
    void stopWatching()
    {
        if (notification)
            IOObjectRelease(notification);
        notification = IO_OBJECT_NULL;
    }

    std::vector<io_service_t> services;
    std::vector<Message> messages;
    io_object_t notification = IO_OBJECT_NULL;
};

}  // namespace

TEST_F(NotificationTest, MatchingNotificationsYieldWhatIsThereAndCallBackOnceDrained)
{
    // Services from earlier rounds stay published, so a later round's first drain finds them as
    // well. That is why the early name is searched for instead of compared with the whole list.
    for (const char* type : {kIOFirstMatchNotification, kIOMatchedNotification, kIOPublishNotification}) {
        SCOPED_TRACE(type);
        std::string early = std::string(type) + "-early";
        std::string late = std::string(type) + "-late";
        TestMachine::publish(early);
        Seen seen;
        io_iterator_t iterator = IO_OBJECT_NULL;
        ASSERT_EQ(IOServiceAddMatchingNotification(port, type, IOServiceMatching("IOKitLibTestService"), onServices,
                                                   &seen, &iterator),
                  kIOReturnSuccess);
        std::vector<std::string> first;
        drain(iterator, &first);
        EXPECT_NE(std::find(first.begin(), first.end(), early), first.end());
        // Services that were already there come through the iterator alone and cause no callback.
        EXPECT_EQ(seen.calls, 0);

        TestMachine::publish(late);
        ASSERT_TRUE(runUntil([&] { return seen.calls > 0; }));
        // An exact match, because the first drain has already taken everything published earlier.
        EXPECT_EQ(seen.names, std::vector<std::string>{late});
        // Ends the notification before seen goes out of scope, since the callback writes through a
        // pointer to it.
        IOObjectRelease(iterator);
    }
}

TEST_F(NotificationTest, TerminatedNotificationReportsServicesThatGo)
{
    TestMachine::publish("leaving");
    Seen seen;
    io_iterator_t iterator = IO_OBJECT_NULL;
    ASSERT_EQ(IOServiceAddMatchingNotification(port, kIOTerminatedNotification, IOServiceMatching("IOKitLibTestService"),
                                               onServices, &seen, &iterator),
              kIOReturnSuccess);
    std::vector<std::string> first;
    drain(iterator, &first);
    // Nothing has gone yet, so the iterator starts empty. It still has to be drained once to arm
    // the callback.
    EXPECT_TRUE(first.empty());

    TestMachine::terminate("leaving");
    ASSERT_TRUE(runUntil([&] { return seen.calls > 0; }));
    EXPECT_EQ(seen.names, std::vector<std::string>{"leaving"});
    IOObjectRelease(iterator);
}

TEST_F(InterestNotificationTest, InterestNotificationsDeliverMessagesUntilReleased)
{
    TestMachine::message("svc", 0xE3FF8668, 77);
    ASSERT_TRUE(runUntil([&] { return !messages.empty(); }));
    EXPECT_EQ(messages[0].service, services[0]);
    EXPECT_EQ(messages[0].type, 0xE3FF8668u);
    EXPECT_EQ(messages[0].argument, 77u);

    // The first message stays in the list, so a second entry would mean that one arrived after the
    // release. The wait below is expected to run out.
    stopWatching();
    TestMachine::message("svc", 0xE3FF8667, 0);
    EXPECT_FALSE(runUntil([&] { return messages.size() > 1; }, 1));
}

// A burst longer than the kernel's queue of pending messages, repeats included: every message, in the order sent.
TEST_F(InterestNotificationTest, InterestNotificationsDeliverABurstWholeAndInOrder)
{
    constexpr uint64_t kBurst = 200;
    // Type and argument together identify each message: 6 sends type 0xE3FF8000 with 3, and 7
    // sends 0xE3FF8001 with 3. A lost or swapped message therefore shows at its index.
    for (uint64_t i = 0; i < kBurst; ++i)
        TestMachine::message("svc", 0xE3FF8000 + uint32_t(i % 2), i / 2);
    ASSERT_TRUE(runUntil([&] { return messages.size() >= kBurst; }));
    // The wait ends at 200 or more, so this catches surplus messages and also guards the indexing
    // below.
    ASSERT_EQ(messages.size(), kBurst);
    for (uint64_t i = 0; i < kBurst; ++i) {
        EXPECT_EQ(messages[i].type, 0xE3FF8000 + uint32_t(i % 2)) << i;
        EXPECT_EQ(messages[i].argument, i / 2) << i;
    }
}

TEST_F(InterestNotificationTest, InterestNotificationsTellOfTheServicesTermination)
{
    TestMachine::terminate("svc");
    ASSERT_TRUE(runUntil([&] { return !messages.empty(); }));
    EXPECT_EQ(messages[0].type, kIOMessageServiceIsTerminated);
}

TEST_F(NotificationTest, RefusesUnknownNotificationTypes)
{
    io_iterator_t iterator = IO_OBJECT_NULL;
    // The null refcon does no harm because the registration is refused. onServices would otherwise
    // write through it.
    EXPECT_EQ(IOServiceAddMatchingNotification(port, "IOServiceSomething", IOServiceMatching("IOKitLibTestService"),
                                               onServices, nullptr, &iterator),
              kIOReturnBadArgument);
    TestMachine::publish("svc");
    std::vector<io_service_t> services = servicesOf("IOKitLibTestService");
    io_object_t notification = IO_OBJECT_NULL;
    EXPECT_EQ(IOServiceAddInterestNotification(port, services[0], "IOBusyInterest", onMessage, nullptr,
                                               &notification),
              kIOReturnBadArgument);
    releaseAll(services);
}
