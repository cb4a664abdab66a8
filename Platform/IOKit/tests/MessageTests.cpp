// Tests of messages to clients: senders never block, repeats merge without being lost, queues are bounded.
#include "KernelFixture.h"
#include "TestDrivers.h"

#include <IOKit/IOLib.h>

#include <mutex>

namespace {

constexpr UInt32 kFrameClock = iokit_vendor_specific_msg(0x668);
constexpr UInt32 kVideoCompletion = iokit_vendor_specific_msg(0x667);

// A client whose message() can be held, as a slow client would be.
class TestClient : public IOService {
    OSDeclareDefaultStructors(TestClient);

public:
    IOReturn message(UInt32 type, IOService* provider, void* argument) override;

    // The lock guards both hold and received, which the message thread and the test's thread
    // share. They are static, so the fixture sets them afresh for each test.
    static IOLock* lock;
    static bool hold;
    static std::vector<UInt32> received;
};

IOLock* TestClient::lock;
bool TestClient::hold;
std::vector<UInt32> TestClient::received;

IOReturn TestClient::message(UInt32 type, IOService*, void*)
{
    IOLockLock(lock);
    // The message is recorded before the wait, so a held client already shows the one it is stuck
    // on.
    received.push_back(type);
    // IOLockSleep gives up the lock while asleep, which lets the test read the list or clear hold.
    // The loop checks again after each wakeup.
    while (hold)
        IOLockSleep(lock, &hold, THREAD_UNINT);
    IOLockUnlock(lock);
    return kIOReturnSuccess;
}

class Messages : public KernelTest {
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        // The lock and the hold flag are ready before the client is attached, since a message
        // could reach it from then on.
        TestClient::lock = IOLockAlloc();
        TestClient::hold = true;
        TestClient::received.clear();
        provider = publishNub(IOKernel::resources(), "provider");
        client = new TestClient;
        client->init();
        client->attach(provider);
        client->release();  // the registry keeps it
    }
    void TearDown() override
    {
        // The client is let go first, because a message thread still asleep in message() would be
        // using the lock that is freed last.
        release();
        KernelTest::TearDown();
        IOLockFree(TestClient::lock);
    }
    void release()
    {
        IOLockLock(TestClient::lock);
        TestClient::hold = false;
        // The flag changes under the lock, so the wakeup cannot slip in between the client's check
        // and its sleep. Passing false wakes all sleepers. A second call does no harm, which tests
        // that release early rely on.
        IOLockWakeup(TestClient::lock, &TestClient::hold, false);
        IOLockUnlock(TestClient::lock);
        clock.waitUntilIdle();
    }
    std::vector<UInt32> received()
    {
        // Delivery runs on another thread, so the list is copied under the lock.
        IOLockLock(TestClient::lock);
        std::vector<UInt32> copy = TestClient::received;
        IOLockUnlock(TestClient::lock);
        return copy;
    }

    TestNub* provider = nullptr;
    TestClient* client = nullptr;
};

TEST_F(Messages, SenderNeverWaitsForASlowClientAndRepeatsAreKept)
{
    EXPECT_EQ(provider->messageClients(kVideoCompletion), kIOReturnSuccess);
    clock.waitUntilIdle();  // the client now holds the message thread
    // 500 repeats are accepted although a queue holds far fewer distinct messages, because equal
    // ones share an entry.
    for (int tick = 0; tick < 500; ++tick)
        EXPECT_EQ(provider->messageClients(kFrameClock), kIOReturnSuccess);
    EXPECT_EQ(provider->messageClients(kVideoCompletion), kIOReturnSuccess);
    EXPECT_EQ(received().size(), 1u);

    release();
    // That makes 1 + 500 + 1 = 502 deliveries in sending order. The last message equals the first
    // in type but must stay behind the repeats.
    std::vector<UInt32> expected{kVideoCompletion};
    expected.insert(expected.end(), 500, kFrameClock);
    expected.push_back(kVideoCompletion);
    EXPECT_EQ(received(), expected);
}

TEST_F(Messages, QueueOfDistinctMessagesIsBounded)
{
    // The first message is taken by the held client and no longer fills a place in the queue, so
    // 64 more fit.
    provider->messageClients(kVideoCompletion);
    clock.waitUntilIdle();
    // The arguments 1 to 64 differ, which keeps messages of the same type from merging.
    for (uintptr_t i = 0; i < 64; ++i)
        EXPECT_EQ(provider->messageClients(kFrameClock, reinterpret_cast<void*>(i + 1)), kIOReturnSuccess);
    EXPECT_EQ(provider->messageClients(kFrameClock, reinterpret_cast<void*>(1000)), kIOReturnNoSpace);
    EXPECT_TRUE(log.contains("message queue of TestClient is full"));
    release();
    // The one being handled plus 64 queued make 65; the refused message does not turn up later.
    EXPECT_EQ(received().size(), 65u);
}

IOReturn countInterest(void* target, void*, UInt32 type, IOService*, void*, vm_size_t)
{
    static_cast<std::vector<UInt32>*>(target)->push_back(type);
    return kIOReturnSuccess;
}

TEST_F(Messages, InterestedPartiesGetMessagesAndTermination)
{
    // This test needs no slow client, so it is let go before anything is sent.
    release();
    std::vector<UInt32> seen;
    IONotifier* notifier = provider->registerInterest(gIOGeneralInterest, countInterest, &seen);
    ASSERT_NE(notifier, nullptr);
    provider->messageClients(kFrameClock);
    // The first message is delivered before termination starts, which fixes the order checked
    // below.
    clock.waitUntilIdle();
    provider->terminate(kIOServiceSynchronous);
    clock.waitUntilIdle();
    EXPECT_EQ(seen, (std::vector<UInt32>{kFrameClock, kIOMessageServiceIsTerminated}));
    notifier->remove();
}

}  // namespace

// This stands outside the unnamed namespace, whose names can still be used in the rest of the same
// source file.
OSDefineMetaClassAndStructors(TestClient, IOService)
