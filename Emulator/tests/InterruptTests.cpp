// The interrupt block: latched status, enable, acknowledge, level bits and the line toward the bus.
#include "BoxHost.h"
#include "InterruptBlock.h"
#include "Log.h"

#include <gtest/gtest.h>

#include <thread>

namespace EmulatorTest {
namespace {

constexpr uint32_t kGpDmaDone = 1u << 20, kScaler = 1u << 12, kField = 1u << 24, kTick = 1u << 28,
                   kOverheat = 1u << 29, kBit30 = 1u << 30;

class InterruptTest : public ::testing::Test {
protected:
    void SetUp() override { useVirtualTime(); }
    AttachedBox box;
    Host host{*box};
};

TEST_F(InterruptTest, LineFollowsStatusAndEnable)
{
    box->raiseInterrupt(kGpDmaDone);
    EXPECT_EQ(host.read(Offset::InterruptStatus), kGpDmaDone);
    EXPECT_FALSE(box.port.level);  // latched but not enabled
    host.write(Offset::InterruptEnable, 0xD0D11225);
    EXPECT_TRUE(box.port.level);
    host.write(Offset::InterruptEnable, 0);
    EXPECT_FALSE(box.port.level);
    EXPECT_EQ(host.read(Offset::InterruptStatus), kGpDmaDone);
}

TEST_F(InterruptTest, AcknowledgeClearsOnlyTheWrittenBits)
{
    host.write(Offset::InterruptEnable, 0xD0D11225);
    box->raiseInterrupt(kGpDmaDone | kScaler);
    host.write(Offset::InterruptAcknowledge, kScaler);
    EXPECT_EQ(host.read(Offset::InterruptStatus), kGpDmaDone);
    EXPECT_TRUE(box.port.level);
    host.write(Offset::InterruptAcknowledge, kGpDmaDone);
    EXPECT_FALSE(box.port.level);
    // The acknowledge register is a strobe.
    EXPECT_EQ(box->peekRegister(65), 0u);
}

TEST_F(InterruptTest, AcknowledgeThatLeavesACausePendingSendsTheMessageAgain)
{
    host.write(Offset::InterruptEnable, 0xD0D11225);
    box->raiseInterrupt(kGpDmaDone);
    ASSERT_EQ(box.port.raises, 1);
    // A cause latched between the driver's status read and its acknowledge.
    box->raiseInterrupt(kScaler);
    host.write(Offset::InterruptAcknowledge, kGpDmaDone);
    EXPECT_TRUE(box.port.level);
    EXPECT_EQ(box.port.raises, 2);
    host.write(Offset::InterruptAcknowledge, kScaler);
    EXPECT_FALSE(box.port.level);
    EXPECT_EQ(box.port.raises, 2);
}

TEST_F(InterruptTest, FilterSequenceAcknowledgesStatusThenBit30)
{
    host.write(Offset::InterruptEnable, 0xD0D11225);
    box->raiseInterrupt(kGpDmaDone | kBit30);
    uint32_t status = host.read(Offset::InterruptStatus);
    host.write(Offset::InterruptAcknowledge, status);
    host.write(Offset::InterruptAcknowledge, 0x40000000);
    EXPECT_EQ(host.read(Offset::InterruptStatus), 0u);
    EXPECT_FALSE(box.port.level);
}

// The clock's tick is no latched bit: it falls due with time, also between two looks at the status while an
// acknowledge is handled. The driver's filter read the status before the tick and acknowledged what it read; the
// line is still up for the tick, so only a new message tells the driver of it. Without one the line stays up for
// good, and every later cause (vertical syncs, transfers) is latched and never sent: the input stops.
TEST(InterruptBlockTest, AnAcknowledgeDuringWhichTheTickFallsDueSendsTheMessageAgain)
{
    class TickDueAfterFirstLook : public Emulator::InterruptSource {
    public:
        uint32_t pendingBits() override { return m_looks++ > 0 ? kTick : 0; }
        void acknowledge(uint32_t) override {}

    private:
        int m_looks = 0;
    };
    const Emulator::Log log("interrupt test");
    Emulator::RegisterBlock registers(log);
    Emulator::InterruptBlock interrupts(registers);
    TickDueAfterFirstLook tick;
    interrupts.addSource(&tick);
    registers.setValue(Emulator::Reg::InterruptEnable, 0xD0D11225);
    interrupts.raise(kGpDmaDone);
    registers.write(Emulator::kRegisterMap[Emulator::Reg::InterruptAcknowledge].offset, kGpDmaDone);
    EXPECT_TRUE(interrupts.lineLevel());
    EXPECT_TRUE(interrupts.takeResend());
}

TEST_F(InterruptTest, LevelBitsStayUntilTheEngineClearsThem)
{
    box->raiseInterrupt(kField | kOverheat);
    host.write(Offset::InterruptAcknowledge, 0xFFFFFFFF);
    host.write(Offset::InterruptAcknowledge, 0);
    EXPECT_EQ(host.read(Offset::InterruptStatus), kField | kOverheat);
    box->clearInterrupt(kField);
    EXPECT_EQ(host.read(Offset::InterruptStatus), kOverheat);
    // Overheat is in neither enable mask the driver writes, so it never raises the line on its own.
    host.write(Offset::InterruptEnable, 0xD0D152B5);
    EXPECT_FALSE(box.port.level);
}

// The bus may run the interrupt filter on the thread that raised the line: the box must not hold its lock then.
TEST_F(InterruptTest, FilterRunningInsideTheLineChangeDoesNotDeadlock)
{
    int handled = 0;
    box.port.onLevel = [&](bool raised) {
        if (!raised)
            return;
        ++handled;
        uint32_t status = host.read(Offset::InterruptStatus);
        host.write(Offset::InterruptAcknowledge, status);
        host.write(Offset::InterruptAcknowledge, 0x40000000);
    };
    host.write(Offset::InterruptEnable, 0xD0D11225);
    box->raiseInterrupt(kGpDmaDone);
    EXPECT_EQ(handled, 1);
    EXPECT_FALSE(box.port.level);
    EXPECT_FALSE(box->interruptLine());
}

// A cause raised after the driver acknowledged everything, but before the thread that raised the line has taken it
// down again: the line must still fall and rise, or the driver never hears of the new cause and it stays pending.
TEST_F(InterruptTest, CauseRaisedWhileTheLineIsStillFallingIsSent)
{
    int handled = 0;
    box.port.onLevel = [&](bool raised) {
        if (!raised)
            return;
        host.write(Offset::InterruptAcknowledge, host.read(Offset::InterruptStatus));
        if (++handled == 1)
            box->raiseInterrupt(kScaler);
    };
    host.write(Offset::InterruptEnable, 0xD0D11225);
    box->raiseInterrupt(kGpDmaDone);
    EXPECT_EQ(handled, 2);
    EXPECT_EQ(host.read(Offset::InterruptStatus), 0u);
    EXPECT_FALSE(box.port.level);
}

TEST_F(InterruptTest, ConcurrentRaisesAndAcknowledgesLeaveTheLineRight)
{
    host.write(Offset::InterruptEnable, 0xD0D11225);
    std::thread raiser([&] {
        for (int i = 0; i < 2000; ++i)
            box->raiseInterrupt(i % 2 ? kGpDmaDone : kScaler);
    });
    for (int i = 0; i < 2000; ++i)
        host.write(Offset::InterruptAcknowledge, kGpDmaDone | kScaler);
    raiser.join();
    bool expected = (host.read(Offset::InterruptStatus) & 0xD0D11225) != 0;
    EXPECT_EQ(box.port.level.load(), expected);
    host.write(Offset::InterruptAcknowledge, kGpDmaDone | kScaler);
    EXPECT_FALSE(box.port.level);
}

TEST_F(InterruptTest, RemovalAndPowerDownDropTheLine)
{
    host.write(Offset::InterruptEnable, 0xD0D11225);
    box->raiseInterrupt(kGpDmaDone);
    ASSERT_TRUE(box.port.level);
    box->setFaults({.removed = true});
    EXPECT_FALSE(box.port.level);
    box->setFaults({});
    EXPECT_TRUE(box.port.level);
    box->setPowered(false);
    EXPECT_FALSE(box.port.level);
}

// The HDMI transmitter holds its interrupt output up until the driver's path clears the chip's status over I2C,
// which takes a while: the FPGA sends its edge once, and an acknowledge meanwhile sends nothing again.
TEST_F(InterruptTest, TransmitterCauseIsSentOnceUntilTheChipIsCleared)
{
    constexpr uint32_t kHdmiOutput = 1u << 5;
    host.write(Offset::InterruptEnable, kHdmiOutput);
    ASSERT_TRUE(host.i2cWrite(0x72, 0x94, {0xC4}));
    ASSERT_EQ(host.i2cRead(0x72, 0x94, 1), std::vector<uint8_t>{0xC4});  // the write has reached the chip
    box->plugHdmiMonitor(std::vector<uint8_t>(256, 1));
    EXPECT_TRUE(box.port.level);
    EXPECT_EQ(box.port.raises, 1);
    host.write(Offset::InterruptAcknowledge, kHdmiOutput);
    EXPECT_FALSE(box.port.level);
    box->unplugHdmiMonitor();  // the output is still up: no new edge, the path finds it in the chip's status
    EXPECT_EQ(box.port.raises, 1);
    EXPECT_EQ(host.i2cRead(0x72, 0x96, 1), std::vector<uint8_t>{0xC0});
    ASSERT_TRUE(host.i2cWrite(0x72, 0x96, {0xC0}));
    ASSERT_EQ(host.i2cRead(0x72, 0x96, 1), std::vector<uint8_t>{0x00});
    EXPECT_EQ(box.port.raises, 1);
    box->plugHdmiMonitor(std::vector<uint8_t>(256, 1));
    EXPECT_TRUE(box.port.level);
    EXPECT_EQ(box.port.raises, 2);
}

}  // namespace
}  // namespace EmulatorTest
