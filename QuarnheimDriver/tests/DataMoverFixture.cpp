// Test support for the board's data movers on the emulated machine.
#include "DataMoverFixture.h"

#include <string.h>

#include <vector>

#include <IOKit/IOCommandGate.h>
#include <Kernel/Task.h>

using namespace com_velnor_kdt_DriverHelpers;
using Request = GeneralPurposeDMAInterface::GeneralPurposeDMARequest;

namespace QuarnheimTest {

// Drives the board's GP-DMA and scaler engines for tests and tells how the requests ended. Host
// memory is wrapped in a HostRange, requests are queued inside the driver's command gate, and the
// test thread then sleeps in machine time until a ReplyRecorder count or a scaler id shows
// completion. Both engines come from the video output nub, so the board driver must have started
// and published it. runGpdma holds the ranges through its wait; a direct caller of queueGpdma has
// to do that itself.
HostRange::HostRange(const GeneralPurposeDMAInterface& engine, void* address, size_t length, IODirection direction)
    : m_descriptor(IOMemoryDescriptor::withAddressRange(reinterpret_cast<mach_vm_address_t>(address), length,
                                                        direction, task::embedded())),
      m_command(nullptr)
{
    EXPECT_NE(m_descriptor, nullptr);
    EXPECT_EQ(m_descriptor->prepare(), kIOReturnSuccess);
    const GeneralPurposeDMAInterface::DMACommandSpecification spec = engine.getDMACommandSpecification();
    m_command = IODMACommand::withSpecification(spec.segmentFunction, spec.numAddressBits, spec.maxSegmentSize,
                                                spec.mappingOptions, spec.maxTransferSize, spec.alignment);
    EXPECT_NE(m_command, nullptr);
    EXPECT_EQ(m_command->setMemoryDescriptor(m_descriptor), kIOReturnSuccess);
}

HostRange::~HostRange()
{
    // Undoes the constructor in reverse: the command lets go of the descriptor before complete()
    // ends the preparation that its segments relied on.
    m_command->clearMemoryDescriptor();
    m_command->release();
    m_descriptor->complete();
    m_descriptor->release();
}

void ReplyRecorder::reply(bool failed, Request* request)
{
    // The slot is filled before the count is raised, so a thread that sees a count of n can read
    // entries 0 to n-1. Replies beyond kCapacity are counted but not stored.
    const size_t index = m_count.load();
    if (index < kCapacity) {
        m_failed[index] = failed;
        m_boardAddresses[index] = request->localMemoryBufferAddress;
    }
    m_count.store(index + 1);
}

void DataMoverTest::SetUp()
{
    DriverTest::SetUp();
    // The input paths program their chips at start-up; the tests begin once they are done.
    settle();
    m_testThread.emplace();
    // The board clock's counter is loaded once more shortly after start-up; the tests begin when that is past.
    ASSERT_TRUE(waitFor([&] { return box().peekRegister(111) != 0; }));
}

void DataMoverTest::TearDown()
{
    m_testThread.reset();
    DriverTest::TearDown();
}

void DataMoverTest::sleepMS(uint64_t milliseconds)
{
    Machine::sleepFor(milliseconds * Machine::kNanosPerMilli);
}

void DataMoverTest::onWorkLoop(const std::function<void()>& work)
{
    IOService* driver = fullDriver();
    // A failed assertion leaves only this function: `work` does not run, and callers keep their
    // starting values, such as an id of -1.
    ASSERT_NE(driver, nullptr);
    // The gate must be attached to the work loop while it runs `work`. The call is synchronous, so
    // callers may capture locals by reference and read the results as soon as it returns.
    IOCommandGate* gate = IOCommandGate::commandGate(driver);
    ASSERT_EQ(driver->getWorkLoop()->addEventSource(gate), kIOReturnSuccess);
    gate->runInGate(work);
    driver->getWorkLoop()->removeEventSource(gate);
    gate->release();
}

com_velnor_kdt_VideoOutputDevice* DataMoverTest::videoOutputNub()
{
    return OSDynamicCast(com_velnor_kdt_VideoOutputDevice, nub("com_velnor_kdt_HL40VideoOutputDevice"));
}

com_velnor_kdt_VideoInputDevice* DataMoverTest::videoInputNub()
{
    return OSDynamicCast(com_velnor_kdt_VideoInputDevice, nub("com_velnor_kdt_HL40VideoInputDevice"));
}

com_velnor_kdt_AudioNub* DataMoverTest::audioNub()
{
    return OSDynamicCast(com_velnor_kdt_AudioNub, nub("com_velnor_kdt_HL40AudioNub"));
}

GeneralPurposeDMAInterface* DataMoverTest::gpdma()
{
    return videoOutputNub()->getGeneralPurposeDMAInterface();
}

ScalerInterface* DataMoverTest::scaler()
{
    return videoOutputNub()->getScalerInterface();
}

bool DataMoverTest::waitFor(const std::function<bool()>& done)
{
    // `done` is tested before each sleep, so a condition that already holds costs no machine time.
    // It is asked once more after the loop and must therefore stay true once it is.
    for (int waited = 0; waited < 1000 && !done(); ++waited) {
        sleepMS(1);
    }
    return done();
}

std::vector<std::unique_ptr<HostRange>> DataMoverTest::queueGpdma(std::initializer_list<GpdmaTransfer> transfers,
                                                                  ReplyRecorder& replies)
{
    GeneralPurposeDMAInterface* engine = gpdma();
    std::vector<std::unique_ptr<HostRange>> ranges;
    for (const GpdmaTransfer& transfer : transfers) {
        // Ranges are built in transfer order, which the index in the gated block relies on.
        // Direction 1 maps to kIODirectionIn because the board then writes into host memory.
        ranges.push_back(std::make_unique<HostRange>(*engine, transfer.host, transfer.length,
                                                     transfer.direction == 1 ? kIODirectionIn : kIODirectionOut));
    }
    onWorkLoop([&] {
        size_t index = 0;
        for (const GpdmaTransfer& transfer : transfers) {
            Request* request = engine->getNewRequest();
            // Returns from the lambda only: the remaining transfers stay unqueued, and runGpdma's
            // wait for the full number of replies then fails.
            ASSERT_NE(request, nullptr);
            request->priority = transfer.priority;
            request->callback = &replies;
            request->direction = transfer.direction;
            request->hostMemoryDMACommandPointer = ranges[index++]->command();
            request->localMemoryBufferAddress = transfer.boardAddress;
            request->transferMode = transfer.transferMode;
            request->lineLengthInWords = transfer.lineLengthInWords;
            request->hostLineSkip = transfer.hostLineSkip;
            EXPECT_TRUE(engine->queueRequest(request));
        }
    });
    return ranges;
}

void DataMoverTest::runGpdma(std::initializer_list<GpdmaTransfer> transfers, ReplyRecorder& replies)
{
    // Taken before queueing, since the recorder may hold earlier replies: with 2 recorded and 3
    // transfers, the wait is for 5.
    const size_t expected = replies.count() + transfers.size();
    const std::vector<std::unique_ptr<HostRange>> ranges = queueGpdma(transfers, replies);
    EXPECT_TRUE(waitFor([&] { return replies.count() == expected; }));
}

bool DataMoverTest::moveByGpdma(const GpdmaTransfer& transfer)
{
    ReplyRecorder replies;
    runGpdma({transfer}, replies);
    // A missing reply leaves the count at 0 and gives false, just like a failed one.
    return replies.count() == 1 && !replies.failed(0);
}

int DataMoverTest::waitForScaler(int id)
{
    if (id >= 0) {
        EXPECT_TRUE(waitFor([&] {
            bool done = false;
            // Each poll enters the gate only for the question; the sleep between polls is outside
            // it, which leaves the work loop free to finish the request.
            onWorkLoop([&] { done = scaler()->isRequestDone(id); });
            return done;
        }));
    }
    return id;
}

int DataMoverTest::runScaler(const ScalerInterface::ScalerRequest& request)
{
    int id = -1;
    onWorkLoop([&] { id = scaler()->queueScalerRequest(request); });
    return waitForScaler(id);
}

int DataMoverTest::runClear(uint16_t width, uint16_t height, VideoFormatEnum format, uint32_t address)
{
    int id = -1;
    onWorkLoop([&] { id = scaler()->queueClearRequest(width, height, format, address); });
    return waitForScaler(id);
}

void DataMoverTest::writeRegisterBits(int reg, uint32_t value, uint32_t mask)
{
    onWorkLoop([&] {
        com_velnor_kdt_Quarnheim::Dravo* dravo = fullDriver()->getDravo();
        const auto number = static_cast<com_velnor_kdt_ChipLibrary::DravoRegisterEnum>(reg);
        UInt32 word = 0;
        dravo->read(number, &word);
        // Bits outside the mask keep their value: 0x1234 with value 0xAB00 and mask 0xFF00 becomes
        // 0xAB34. Read and write share one gated call, so other gated work cannot come between
        // them.
        dravo->write(number, (word & ~mask) | (value & mask));
    });
}

void DataMoverTest::storePicture(const Emulator::Picture& picture, int format, uint32_t address, size_t pitch)
{
    const std::vector<uint8_t> bytes = Emulator::packPicture(picture, format, pitch);
    memcpy(box().boardMemory() + address, bytes.data(), bytes.size());
}

Emulator::Picture DataMoverTest::loadPicture(int width, int height, int format, uint32_t address, size_t pitch)
{
    return Emulator::unpackPicture(box().boardMemory() + address, width, height, format, pitch);
}

}  // namespace QuarnheimTest
