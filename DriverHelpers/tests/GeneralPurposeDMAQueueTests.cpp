// The GP-DMA request queue over a fake engine: priority order, refusals, exhaustion and callbacks that queue.
#include <DriverHelpers/GeneralPurposeDMAInterface.h>

#include <gtest/gtest.h>

#include <IOKit/IODMACommand.h>
#include <IOKit/IOMemoryDescriptor.h>
#include <Machine/Log.h>

#include <functional>
#include <set>
#include <utility>
#include <vector>

using com_velnor_kdt_DriverHelpers::GeneralPurposeDMAInterface;
using Request = GeneralPurposeDMAInterface::GeneralPurposeDMARequest;

namespace {

// Requests are told apart by their board address; the engine refuses the addresses in `refused`.
class FakeEngine : public GeneralPurposeDMAInterface {
public:
    // SetUp builds its command from these values, so command and engine agree: 64-bit addresses,
    // segments of at most 65536 bytes, byte alignment and, with a maximum transfer size of 0, no
    // limit on the transfer.
    DMACommandSpecification getDMACommandSpecification() const override
    {
        return {IODMACommand::OutputHost64, 64, 65536, IODMACommand::kMapped, 0, 1};
    }

    // The address is recorded before the refusal is decided, so `started` lists attempts, refused
    // ones included. Returning false makes the queue answer that request as failed and go on to
    // the next.
    bool sendRequestToGpdma(const GeneralPurposeDMARequest* request) override
    {
        started.push_back(request->localMemoryBufferAddress);
        return refused.count(request->localMemoryBufferAddress) == 0;
    }

    std::vector<uint32_t> started;
    std::set<uint32_t> refused;
};

class Replies : public GeneralPurposeDMAInterface::GeneralPurposeDMARequestCallback {
public:
    // The reply is recorded before the hook runs, so replies caused by requests queued inside the
    // hook come after the one that led to them.
    void reply(bool failed, Request* request) override
    {
        received.emplace_back(failed, request->localMemoryBufferAddress);
        if (onReply) {
            onReply(failed, request);
        }
    }

    std::vector<std::pair<bool, uint32_t>> received;
    std::function<void(bool, Request*)> onReply;
};

class GeneralPurposeDMAQueueTest : public testing::Test {
protected:
    // The descriptor covers the fixture's own array and is prepared before the command takes it.
    // The ASSERT lines stop the setup at the first failure, since later steps use the objects made
    // before them.
    void SetUp() override
    {
        ASSERT_TRUE(engine.init(50));
        memory = IOMemoryDescriptor::withAddress(bytes, sizeof(bytes), kIODirectionOut);
        ASSERT_NE(memory, nullptr);
        ASSERT_EQ(memory->prepare(), kIOReturnSuccess);
        const auto spec = engine.getDMACommandSpecification();
        command = IODMACommand::withSpecification(spec.segmentFunction, spec.numAddressBits, spec.maxSegmentSize,
                                                  spec.mappingOptions, spec.maxTransferSize, spec.alignment);
        ASSERT_NE(command, nullptr);
        ASSERT_EQ(command->setMemoryDescriptor(memory), kIOReturnSuccess);
    }

    // Undoes SetUp in reverse: the command lets go of the memory before complete() balances
    // prepare(), and each object created is released once.
    void TearDown() override
    {
        command->clearMemoryDescriptor();
        command->release();
        memory->complete();
        memory->release();
    }

    // A filled-in request for the board address `id`.
    Request* request(uint32_t id, uint32_t priority, IODMACommand* dmaCommand)
    {
        Request* r = engine.getNewRequest();
        EXPECT_NE(r, nullptr);
        r->priority = priority;
        r->callback = &replies;
        r->direction = 0;
        r->hostMemoryDMACommandPointer = dmaCommand;
        r->localMemoryBufferAddress = id;
        r->transferMode = 0;
        return r;
    }

    bool queue(uint32_t id, uint32_t priority) { return engine.queueRequest(request(id, priority, command)); }

    // Records still free, counted by taking them all and giving them back.
    size_t freeRecords()
    {
        std::vector<Request*> taken;
        // getNewRequest answers nullptr once the pool is empty, which ends the loop. Waiting or
        // running requests hold their records and so lower the count.
        while (Request* r = engine.getNewRequest()) {
            taken.push_back(r);
        }
        for (Request* r : taken) {
            engine.freeRequest(r);
        }
        return taken.size();
    }

    FakeEngine engine;
    Replies replies;
    uint8_t bytes[4096] = {};
    IOMemoryDescriptor* memory = nullptr;
    IODMACommand* command = nullptr;
};

using Started = std::vector<uint32_t>;
using Received = std::vector<std::pair<bool, uint32_t>>;

}  // namespace

TEST_F(GeneralPurposeDMAQueueTest, SmallerPrioritiesGoFirstAndEqualOnesKeepTheirOrder)
{
    ASSERT_TRUE(queue(0x100, 20));  // starts at once: the engine was idle
    ASSERT_TRUE(queue(0x200, 20));
    ASSERT_TRUE(queue(0x300, 10));
    ASSERT_TRUE(queue(0x400, 20));
    ASSERT_TRUE(queue(0x500, static_cast<uint32_t>(-1)));  // compared as signed: before everything
    // The other four wait while 0x100 is running. Ordered by signed priority they stand as 0x500
    // (-1), 0x300 (10), then 0x200 and 0x400 (both 20) in order of arrival.
    EXPECT_EQ(engine.started, Started{0x100});

    // Each of the first four completions starts the next waiting request; the fifth leaves the
    // queue empty.
    for (int i = 0; i < 5; ++i) {
        engine.currentRequestProcessed(false);
    }
    EXPECT_EQ(engine.started, (Started{0x100, 0x500, 0x300, 0x200, 0x400}));
    EXPECT_EQ(replies.received, (Received{{false, 0x100}, {false, 0x500}, {false, 0x300}, {false, 0x200},
                                          {false, 0x400}}));
    EXPECT_EQ(freeRecords(), 50u);

    engine.currentRequestProcessed(false);  // idle: nothing to complete
    EXPECT_EQ(replies.received.size(), 5u);
}

TEST_F(GeneralPurposeDMAQueueTest, RefusedStartFailsThatRequestAndStartsTheNext)
{
    engine.refused = {0x200, 0x300};
    ASSERT_TRUE(queue(0x100, 20));
    ASSERT_TRUE(queue(0x200, 20));
    ASSERT_TRUE(queue(0x300, 20));
    ASSERT_TRUE(queue(0x400, 20));
    // One completion runs through the whole chain: 0x100 is answered, 0x200 and 0x300 are tried
    // and refused, and 0x400 starts. It has no reply yet because it is still running.
    engine.currentRequestProcessed(false);
    EXPECT_EQ(engine.started, (Started{0x100, 0x200, 0x300, 0x400}));
    EXPECT_EQ(replies.received, (Received{{false, 0x100}, {true, 0x200}, {true, 0x300}}));

    // A refusal of the very first request replies before queueRequest returns, and still counts as queued.
    engine.currentRequestProcessed(false);
    engine.refused = {0x500};
    EXPECT_TRUE(queue(0x500, 10));
    EXPECT_EQ(replies.received.back(), std::make_pair(true, 0x500u));
    EXPECT_EQ(freeRecords(), 50u);
}

TEST_F(GeneralPurposeDMAQueueTest, PointersOutsideThePoolAreRefusedAndLeaveTheFreeList)
{
    Machine::Log::Capture log;
    Request outside{};
    EXPECT_FALSE(engine.queueRequest(&outside));
    Request* inside = engine.getNewRequest();
    // An address 4 bytes past the start of a record that was just handed out. Lying inside the
    // pool is not enough for a pointer to be accepted.
    const auto* misaligned = reinterpret_cast<const Request*>(reinterpret_cast<const char*>(inside) + 4);
    EXPECT_FALSE(engine.queueRequest(misaligned));
    EXPECT_EQ(log.count("GeneralPurposeDMAInterface::queueRequest - invalid request pointer"), 2u);
    // `inside` is still handed out, which accounts for the missing record; the two refused
    // pointers added nothing to the free list.
    EXPECT_EQ(freeRecords(), 49u);
    EXPECT_TRUE(engine.started.empty());
}

TEST_F(GeneralPurposeDMAQueueTest, RequestWithoutCommandOrMemoryIsRefusedWithoutStallingTheQueue)
{
    IODMACommand* empty = IODMACommand::withSpecification(IODMACommand::OutputHost64, 64, 65536);
    ASSERT_NE(empty, nullptr);
    Machine::Log::Capture log;
    EXPECT_FALSE(engine.queueRequest(request(0x100, 20, nullptr)));
    EXPECT_FALSE(engine.queueRequest(request(0x200, 20, empty)));
    EXPECT_EQ(log.count("GeneralPurposeDMAInterface::queueRequest - hostMemoryDMACommandPointer has no memory "
                        "descriptor"),
              2u);
    EXPECT_EQ(freeRecords(), 50u);  // both records went back

    // Starting at once shows that the refused requests left nothing running that would hold this
    // one back.
    EXPECT_TRUE(queue(0x300, 20));
    EXPECT_EQ(engine.started, Started{0x300});
    empty->release();
}

TEST_F(GeneralPurposeDMAQueueTest, PoolRunsOutAfterFiftyRecords)
{
    std::vector<Request*> taken;
    while (Request* r = engine.getNewRequest()) {
        taken.push_back(r);
    }
    EXPECT_EQ(taken.size(), 50u);
    EXPECT_EQ(engine.getNewRequest(), nullptr);
    EXPECT_TRUE(engine.freeRequest(taken.back()));
    // The returned record is the only free one, so the same pointer comes back.
    EXPECT_EQ(engine.getNewRequest(), taken.back());
}

TEST_F(GeneralPurposeDMAQueueTest, CallbackMayQueueANewRequestFromItsReply)
{
    // Completed requests queue a follow-up; a refused one queues a retry at another address.
    engine.refused = {0x200};
    int followUps = 0;
    // The count rises with each reply, so only the first three queue something, which lets the
    // chain end. The request is still readable during the reply, and its address gives the next
    // one: 0x100 + 0x10 = 0x110, or 0x200 + 0x1000 = 0x1200 after a refusal.
    replies.onReply = [&](bool failed, Request* done) {
        if (followUps++ < 3) {
            ASSERT_TRUE(queue(done->localMemoryBufferAddress + (failed ? 0x1000 : 0x10), 20));
        }
    };
    ASSERT_TRUE(queue(0x100, 20));
    ASSERT_TRUE(queue(0x200, 20));
    engine.currentRequestProcessed(false);  // 0x100 done, queues 0x110; 0x200 refused, queues 0x1200
    EXPECT_EQ(engine.started, (Started{0x100, 0x200, 0x110}));
    engine.currentRequestProcessed(false);  // 0x110 done, queues 0x120
    engine.currentRequestProcessed(false);
    engine.currentRequestProcessed(false);
    // Equal priorities make follow-ups join the end: 0x1200 was queued behind 0x110, and 0x120
    // behind 0x1200. The replies to the last two queue nothing.
    EXPECT_EQ(engine.started, (Started{0x100, 0x200, 0x110, 0x1200, 0x120}));
    EXPECT_EQ(replies.received, (Received{{false, 0x100}, {true, 0x200}, {false, 0x110}, {false, 0x1200},
                                          {false, 0x120}}));
    EXPECT_EQ(freeRecords(), 50u);
}
