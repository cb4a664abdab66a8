// The interrupt block: latched status, enable, acknowledge, level bits and the line toward the bus.
#include "BoxHost.h"

#include <gtest/gtest.h>

#include <thread>

namespace EmulatorTest {
namespace {

constexpr uint32_t kGpDmaDone = 1u << 20, kScaler = 1u << 12, kField = 1u << 24, kOverheat = 1u << 29,
                   kBit30 = 1u << 30;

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

}  // namespace
}  // namespace EmulatorTest
