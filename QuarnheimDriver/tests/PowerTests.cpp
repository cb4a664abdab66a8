// Sleep and wake: interrupts masked before the board goes down, registers replayed and the EEPROM reread after.
#include <algorithm>

#include <IOKit/IOKernel.h>

#include "DriverFixture.h"

namespace QuarnheimTest {
namespace {

class PowerTest : public DriverTest {
protected:
    // The machine sleeps: drivers go to state 0, then the link powers the box down; on wake the box powers up
    // with its registers at their reset values before the drivers return to state 1.
    void sleep()
    {
        IOKernel::setSystemPower(false);
        box().setPowered(false);
    }
    void wake()
    {
        box().setPowered(true);
        IOKernel::setSystemPower(true);
    }
};

TEST_F(PowerTest, WakeReplaysTheRegistersAndEnablesInterruptsAgain)
{
    ASSERT_NE(fullDriver(), nullptr);
    ASSERT_EQ(box().peekRegister(57), 0x7FFu);  // GPIO pins made outputs at start

    IOKernel::setSystemPower(false);
    EXPECT_EQ(box().peekRegister(64), 0u);
    box().setPowered(false);
    wake();

    EXPECT_EQ(box().peekRegister(57), 0x7FFu);
    EXPECT_EQ(box().peekRegister(64), 0xD0D11225u);
    EXPECT_EQ(box().peekRegister(157) & 1, 1u);  // the secondary read engine runs again
    EXPECT_EQ(box().peekRegister(88) & 0x80000200, 0u);
}

// The chips re-apply their set-up at wake: the sensor's thresholds, the decoder's full set-up (a reset pulse),
// the receiver's image, the serializer's mode and the converters' init tables.
TEST_F(PowerTest, WakeReplaysTheChips)
{
    ASSERT_NE(fullDriver(), nullptr);
    settle();
    auto count = [&](uint8_t address, uint8_t reg, uint8_t value) {
        const auto writes = box().i2cChipWrites(address);
        return std::count(writes.begin(), writes.end(), Emulator::RegisterWrite{reg, value});
    };
    const auto decoderResets = count(0x42, 0x0F, 0x80);
    const auto receiverImages = count(0x98, 0x34, 0x82);
    const auto dacWrites = box().spiChipWrites(8).size();
    const auto adcWrites = box().spiChipWrites(2).size();
    sleep();
    wake();
    settle();
    EXPECT_EQ(box().temperatureSensorRegister(3), 0x4600);
    EXPECT_EQ(count(0x42, 0x0F, 0x80), decoderResets + 1);
    EXPECT_EQ(count(0x98, 0x34, 0x82), receiverImages + 1);
    EXPECT_EQ(box().spiChipWrites(8).size(), dacWrites + 12 + 6);  // init table, then the six attenuations
    EXPECT_EQ(box().spiChipWrites(2).size(), adcWrites + 1);
    EXPECT_EQ(box().peekRegister(103), 0x7000Au);
}

// After the replay: the clock's counter write, the scaler's counters, the acknowledge, the secondary engine's
// restart, and the enable mask last.
TEST_F(PowerTest, WakeRestartsTheBlocksInOrder)
{
    bootMachine("none");
    ASSERT_NE(OSDynamicCast(com_velnor_kdt_HL40Driver, plugBox(preset("standard"))), nullptr);
    IOKernel::setSystemPower(false);
    lastBox().setPowered(false);
    lastDevice().startRecording();
    lastBox().setPowered(true);
    IOKernel::setSystemPower(true);
    const std::vector<std::pair<char, uint64_t>> accesses = lastDevice().stopRecording();
    // The first access of a kind at an offset after position `from`; accesses.size() when there is none.
    auto next = [&](size_t from, char kind, uint64_t offset) {
        const auto begin = accesses.begin() + std::min(from + 1, accesses.size());
        return size_t(std::find(begin, accesses.end(), std::make_pair(kind, offset)) - accesses.begin());
    };
    const size_t scaler = next(size_t(-1), 'r', 0x64C);  // only the scaler reads its free entries here
    ASSERT_LT(scaler, accesses.size());
    EXPECT_LT(next(size_t(-1), 'w', 0x190), scaler);  // the clock's counter load value
    const size_t acknowledge = next(scaler, 'w', 0x088);
    const size_t restart = next(acknowledge, 'w', 0x384);
    EXPECT_LT(next(restart, 'w', 0x084), accesses.size());
}

TEST_F(PowerTest, WakeRereadsTheEeprom)
{
    ASSERT_NE(fullDriver(), nullptr);
    sleep();
    box().setFaults({.serialReadAborted = true});
    wake();
    box().setFaults({});
    EXPECT_TRUE(log.contains("Onboard EEPROM CRC does not check.  Using neutral calibration."));
}

TEST_F(PowerTest, SafeModeDriverReplaysWithoutInterrupts)
{
    bootMachine("safe");
    ASSERT_NE(safetyDriver(), nullptr);
    ASSERT_EQ(fullDriver(), nullptr);
    sleep();
    box().barWrite32(0, 0x004, 0x1234);  // scratch word: not the driver's, the replay writes its shadow (0)
    wake();
    EXPECT_EQ(box().peekRegister(112), 0u);
    EXPECT_EQ(box().peekRegister(64), 0u);
}

TEST_F(PowerTest, PowerOffSwitchesTheBoardOffAndRestartDoesNot)
{
    ASSERT_NE(fullDriver(), nullptr);
    machine().restart();
    EXPECT_FALSE(box().switchedOff());
    EXPECT_FALSE(log.contains("board switched off"));
    shutdownMachine();
    EXPECT_TRUE(log.contains("board switched off"));
}

// The signal paths end before the board goes off with the computer, even while they still set the chips up after
// the start: no chip is programmed on the dead bus.
TEST_F(PowerTest, PowerOffEndsTheSignalPathsBeforeTheBoardGoesOff)
{
    ASSERT_NE(fullDriver(), nullptr);
    shutdownMachine();
    EXPECT_TRUE(log.contains("board switched off"));
    EXPECT_FALSE(log.contains("I2C::write error"));
    EXPECT_FALSE(log.contains("I2C::read error"));
    EXPECT_FALSE(log.contains("Failed to program the registers"));
}

}  // namespace
}  // namespace QuarnheimTest
