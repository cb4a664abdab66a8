// Interrupt fan-out on the emulated machine: primary and secondary order, acknowledge, coalescing, overheat.
#include <gmock/gmock.h>

#include <mutex>

#include <DriverHelpers/InterruptHandler.h>

#include "DriverFixture.h"

using ::testing::ElementsAre;
using namespace com_velnor_kdt_Quarnheim;
using com_velnor_kdt_DriverHelpers::InterruptDispatcher;
using com_velnor_kdt_DriverHelpers::InterruptHandler;

namespace QuarnheimTest {
namespace {

// Journal of handler calls, "P28" for the primary handler of the source of bit 28.
class Journal {
public:
    void add(const std::string& entry)
    {
        // Handlers append while the test thread may be collecting, so add and take hold the same
        // lock around the vector.
        std::lock_guard<std::mutex> guard(m_lock);
        m_entries.push_back(entry);
    }
    std::vector<std::string> take()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Move-constructing the result leaves the member vector empty, so each call returns just
        // the entries added since the previous one. The result is built before the guard is
        // released.
        return std::move(m_entries);
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_entries;
};

class Recorder : public InterruptHandler {
public:
    // The journal is held by reference and has to outlive the recorder. The bit becomes text once
    // here, so the recorder for bit 28 writes "P28" and "S28".
    Recorder(Journal& journal, int bit) : m_journal(journal), m_bit(std::to_string(bit)) {}
    void handlePrimaryInterrupt(const InterruptDispatcher*) override { m_journal.add("P" + m_bit); }
    void handleSecondaryInterrupt(const InterruptDispatcher*) override { m_journal.add("S" + m_bit); }

private:
    Journal& m_journal;
    std::string m_bit;
};

class InterruptTest : public DriverTest {
protected:
    void SetUp() override
    {
        DriverTest::SetUp();
        m_driver = fullDriver();
        ASSERT_NE(m_driver, nullptr);
        // Pairs each status bit with the source whose dispatcher is expected to serve it; the bit
        // is what the journal entries show.
        const std::pair<int, InterruptSourceEnum> sources[] = {
            {28, kInterruptSourceClock},  {0, kInterruptSourceAudioWriteDMA},       {2, kInterruptSourceAudioReadDMA},
            {12, kInterruptSourceScaler}, {23, kInterruptSourceVideoWriteDMA},      {9, kInterruptSourceRS422},
            {20, kInterruptSourceGeneralPurposeDMA},
        };
        for (const auto& [bit, source] : sources) {
            // The dispatchers get raw pointers, so a recorder's address must not change when this
            // vector grows. Holding them by unique_ptr guarantees that.
            m_recorders.push_back(std::make_unique<Recorder>(m_journal, bit));
            for (auto type : {com_velnor_kdt_DriverHelpers::kInterruptTypePrimary,
                              com_velnor_kdt_DriverHelpers::kInterruptTypeSecondary}) {
                // One recorder takes both phases of its source, so a missing "P" or "S" entry
                // means that phase was not run for the bit.
                m_driver->getInterruptDispatcher(source)->registerInterruptCallback(m_recorders.back().get(), type);
            }
        }
        // The board clock ticks from start-up on: stopped, it leaves every status bit to the test.
        box().setFaults({.clockStopped = true});
        clock.waitUntilIdle();
        // Drops the entries of ticks that came before the clock was stopped, so each test starts
        // with an empty journal.
        m_journal.take();
    }

    void TearDown() override
    {
        // The recorders are never unregistered, so the machine has to go down while they still
        // exist; the fixture's members are destroyed only after TearDown.
        shutdownMachine();
        DriverTest::TearDown();
    }

    std::vector<std::string> raise(uint32_t bits)
    {
        box().raiseInterrupt(bits);
        // Waiting lets the secondary phase finish too, so the result normally holds both phases.
        // With the work loop's gate closed it holds the primary entries alone.
        clock.waitUntilIdle();
        return m_journal.take();
    }

    com_velnor_kdt_HL40Driver* m_driver = nullptr;
    Journal m_journal;
    std::vector<std::unique_ptr<Recorder>> m_recorders;
};

TEST_F(InterruptTest, StartEnablesTheBoardsInterruptsAsAMessage)
{
    EXPECT_EQ(box().peekRegister(64), 0xD0D11225u);
    IOByteCount offset = 0;
    ASSERT_NE(machine().boxDevice(0)->findPCICapability(kIOPCIMSICapability, &offset), 0u);
    // The 16-bit message control word lies two bytes into the MSI capability, and its bit 0 is the
    // enable bit.
    EXPECT_TRUE(machine().boxDevice(0)->configRead16(offset + 2) & 1);  // MSI enabled
}

TEST_F(InterruptTest, ClockComesFirstInBothPhasesAndEverythingIsAcknowledged)
{
    // Bits 28 and 23 together: both primary handlers run before the first secondary one, and each
    // phase keeps the same order.
    EXPECT_THAT(raise(0x10800000), ElementsAre("P28", "P23", "S28", "S23"));
    EXPECT_EQ(box().interruptStatus() & 0x10800000, 0u);
    // Bits 0, 2, 12 and 20. Bit 20 has a recorder for both phases, yet only "S20" is expected: its
    // source has no primary call.
    EXPECT_THAT(raise(0x00101005), ElementsAre("P0", "P2", "P12", "S0", "S2", "S12", "S20"));
    // Bit 5 goes to the HDMI output path, not to a dispatcher.
    EXPECT_THAT(raise(0x10010220), ElementsAre("P28", "P9", "S28", "S9"));
}

// Reads the capture engine's field indicator as its primary handlers see it.
class FieldRecorder : public InterruptHandler {
public:
    void handlePrimaryInterrupt(const InterruptDispatcher* source) override
    {
        // A source that is not a capture engine is recorded as -1, so it fails the comparison
        // instead of dereferencing a null pointer.
        auto* engine = dynamic_cast<const com_velnor_kdt_DriverHelpers::VideoWriteDMAInterface*>(source);
        fields.push_back(engine ? int(engine->getVideoFieldIndicator()) : -1);
    }
    std::vector<int> fields;
};

TEST_F(InterruptTest, CaptureFieldIsSetBeforeTheCaptureEnginesHandlersRun)
{
    FieldRecorder recorder;
    InterruptDispatcher* capture = m_driver->getInterruptDispatcher(kInterruptSourceVideoWriteDMA);
    capture->registerInterruptCallback(&recorder, com_velnor_kdt_DriverHelpers::kInterruptTypePrimary);
    // Bits 24 and 23 together must read as field 1. Bit 24 is then cleared in the box, so the next
    // raise brings bit 23 alone and must read as field 0.
    raise(0x01800000);
    box().clearInterrupt(0x01000000);
    raise(0x00800000);
    // The recorder is a local object, so it has to be taken off the dispatcher before the test
    // returns.
    capture->unregisterInterruptCallback(&recorder, com_velnor_kdt_DriverHelpers::kInterruptTypePrimary);
    EXPECT_THAT(recorder.fields, ElementsAre(1, 0));
}

TEST_F(InterruptTest, CodecBitsWithoutTheCodecAreOnlyAcknowledged)
{
    // Bits 28, 14, 7 and 4: just the clock's bit reaches a recorder, but the status must still end
    // up as zero.
    EXPECT_THAT(raise(0x10004090), ElementsAre("P28", "S28"));
    EXPECT_EQ(box().interruptStatus(), 0u);
}

TEST_F(InterruptTest, TwoInterruptsBeforeTheActionAreHandledInOneTurn)
{
    IOWorkLoop* workLoop = m_driver->getWorkLoop();
    // The secondary action needs the gate, so holding it keeps that phase pending while primary
    // handlers go on running. That is why the two raises below return "P" entries only.
    workLoop->closeGate();
    EXPECT_THAT(raise(1u << 23), ElementsAre("P23"));
    EXPECT_THAT(raise(1u << 28), ElementsAre("P28"));
    workLoop->openGate();
    clock.waitUntilIdle();
    // One turn with both bits runs them in the fixed order, not in the order they came.
    EXPECT_THAT(m_journal.take(), ElementsAre("S28", "S23"));
}

TEST_F(InterruptTest, OverheatSwitchesTheBoardOff)
{
    // Bit 29 arrives together with the clock's bit 28. The clock's handlers still run in both
    // phases, and bit 29 adds no journal entry of its own.
    EXPECT_THAT(raise(0x30000000), ElementsAre("P28", "S28"));
    EXPECT_TRUE(log.contains("Shuting down the HL40 board because of temperature overheat."));
    EXPECT_TRUE(box().switchedOff());
    EXPECT_TRUE(box().peekRegister(88) & 0x200);
}

}  // namespace
}  // namespace QuarnheimTest
