// The serial register interface, I2C, SPI and GPIO: wire sequences, the FIFO protocol's failures, the box's buses.
#include <gmock/gmock.h>

#include "BoardFixture.h"
#include "FakeBuses.h"
#include "GPIO.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using namespace com_velnor_kdt_Quarnheim;

namespace QuarnheimTest {
namespace {

// Runs the I2C code against a recorder of register accesses instead of a box. The entries read as
// direction, register and value, so "w4:A2" is a write of 0xA2 to register 4 and "r4" is a read of
// it.
class I2CSequenceTest : public ::testing::Test {
protected:
    I2CSequenceTest()
    {
        EXPECT_TRUE(m_i2c.init(&m_sri));
        // Drops what init recorded, so each expected sequence starts with the test's own first
        // access.
        m_sri.clear();
    }

    RecordingSri m_sri;
    I2C m_i2c;
    Machine::Log::Capture m_log;
};

TEST_F(I2CSequenceTest, StartUpClocksTheBusFree)
{
    RecordingSri sri;
    I2C i2c;
    ASSERT_TRUE(i2c.init(&sri));
    EXPECT_THAT(sri.accesses, ElementsAre("w3:06", "w3:07", "w4:00", "w4:FF", "w4:FF", "w4:FF", "w4:FF", "w3:05",
                                          "w3:07"));
}

TEST_F(I2CSequenceTest, ReadWithStopBeforeTheRestartAndOneByte)
{
    uint8_t byte = 0;
    // The false ends the first transfer with 05, 07 before 06, 07 starts the next. The second
    // address is 0xA3, which is 0xA2 with the read bit set.
    ASSERT_TRUE(m_i2c.read(0xA2, 0x10, false, &byte, 1));
    EXPECT_EQ(byte, 0x5A);
    // The only byte gets the release code, not the acknowledge code.
    EXPECT_THAT(m_sri.accesses, ElementsAre("w3:06", "w3:07", "w4:A2", "w4:10", "w3:05", "w3:07", "w3:06", "w3:07",
                                            "w4:A3", "w3:07", "w4:FF", "r4", "w3:05", "w3:07"));
}

TEST_F(I2CSequenceTest, ReadWithRepeatedStartAcknowledgesAllButTheLastByte)
{
    uint8_t bytes[2] = {};
    ASSERT_TRUE(m_i2c.read(0x90, 0x00, true, bytes, 2));
    // With true there is no 05, 07 between the register number and the second start. Code 03 goes
    // out before the first byte and 07 before the last one; each byte is a write of FF followed by
    // a read.
    EXPECT_THAT(m_sri.accesses, ElementsAre("w3:06", "w3:07", "w4:90", "w4:00", "w3:06", "w3:07", "w4:91", "w3:03",
                                            "w4:FF", "r4", "w3:07", "w4:FF", "r4", "w3:05", "w3:07"));
}

TEST_F(I2CSequenceTest, FailedWriteSkipsTheRestAndIsLogged)
{
    // Writes count from zero after the constructor's clear: 0 and 1 set up the start, 2 is the
    // address 0x54 and 3 is 0x20. The failing write is still recorded, but neither data byte nor
    // the closing 05, 07 follows.
    m_sri.failingWrite = 3;  // the register number
    uint8_t data[2] = {1, 2};
    EXPECT_FALSE(m_i2c.write(0x54, 0x20, data, 2));
    EXPECT_THAT(m_sri.accesses, ElementsAre("w3:06", "w3:07", "w4:54", "w4:20"));
    EXPECT_TRUE(m_log.contains("I2C::write error"));
}

TEST(SPISequenceTest, OpenAndCloseFrameTheTransfers)
{
    RecordingSri sri;
    SPI spi;
    ASSERT_TRUE(spi.init(&sri));
    uint8_t command[2] = {0x05, 0x00};
    uint8_t status = 0;
    ASSERT_TRUE(spi.open(16));
    // The length is 1, so only 0x05 goes out and the array's second byte must not appear in the
    // sequence.
    ASSERT_TRUE(spi.write(command, 1));
    ASSERT_TRUE(spi.read(&status, 1));
    ASSERT_TRUE(spi.close(16));
    EXPECT_THAT(sri.accesses,
                ElementsAre("w1:43", "w1:42", "w1:43", "w2:05", "w2:FF", "r2", "w1:41", "w1:43", "w1:00"));
}

TEST(SPISequenceTest, FailedOpenDoesNotKeepTheBus)
{
    RecordingSri sri;
    SPI spi;
    ASSERT_TRUE(spi.init(&sri));
    sri.failingWrite = 0;
    EXPECT_FALSE(spi.open(8));
    // Would block for ever if the failed open had kept the lock.
    EXPECT_TRUE(spi.open(2));
    EXPECT_TRUE(spi.close(2));
}

using SerialBusTest = BoardTest;

TEST_F(SerialBusTest, ReadsTheBoxEepromOverI2C)
{
    bringUpBuses();
    uint8_t bytes[4] = {};
    // Starts at offset 12, so the bytes must match entries 12 to 15 of the image.
    ASSERT_TRUE(m_i2c.read(0xA2, 12, false, bytes, 4));
    std::vector<uint8_t> eeprom = box().eepromContents();
    EXPECT_THAT(bytes, ElementsAreArray(&eeprom[12], 4));
}

TEST_F(SerialBusTest, FifoFailuresEndWithTheirLogLines)
{
    bringUpBuses();
    struct Case {
        Emulator::Faults faults;
        const char* line;
    };
    // In the third case the 30 bytes queued below need about 300 ms at 10 ms each, longer than the
    // read is willing to wait.
    const Case cases[] = {
        {{.serialReadAborted = true}, "SRI::read was aborted"},
        {{.serialWrongAddressEcho = true}, "SRI::read data from rong address 0x5 (Expected address 0x4)"},
        {{.serialByteTime = 10 * Machine::kNanosPerMilli}, "SRI::read Timed out waiting for fifo to empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // A read first waits for every queued byte to reach the bus.
        box().setFaults(c.faults);
        for (int i = 0; i < 30; ++i) {
            m_sri.write(SRI::kI2cData, 0xFF);
        }
        // Starts as true, so the check fails if the read returns without reporting its error.
        bool ok = true;
        EXPECT_EQ(m_sri.read(SRI::kI2cData, &ok), 0);
        EXPECT_FALSE(ok);
        EXPECT_TRUE(m_log.contains(c.line));
    }
    box().setFaults({.serialFifoFull = true});
    EXPECT_FALSE(m_sri.write(SRI::kI2cData, 0));
    EXPECT_TRUE(m_log.contains("SRI::write Timed out waiting for fifo space"));
    box().setFaults({});
}

TEST_F(SerialBusTest, RemovedBoxFailsEveryBusOperationAtOnce)
{
    bringUpBuses();
    box().setFaults({.removed = true});
    uint8_t byte = 0;
    EXPECT_FALSE(m_i2c.read(0xA2, 0, false, &byte, 1));
    EXPECT_FALSE(m_spi.open(16));
    bool ok = true;
    m_sri.read(SRI::kSpiData, &ok);
    EXPECT_FALSE(ok);
    // The operations must fail because the box is gone, not because a wait ran out.
    EXPECT_FALSE(m_log.contains("Timed out"));
}

TEST_F(SerialBusTest, GpioBitsFollowTheRegister)
{
    GPIO gpio;
    gpio.init(&m_dravo);
    // 0x7FF has its low eleven bits set, one for each of the pins 0 to 10.
    EXPECT_EQ(box().peekRegister(57), 0x7FFu);  // every pin an output
    gpio.setGPIO(3, true);
    EXPECT_TRUE(gpio.getGPIO(3));
    // Pin 3 is bit 3, and 1 << 3 is 0x8; no other pin may change.
    EXPECT_EQ(box().peekRegister(56), 0x8u);
    gpio.setGPIO(3, false);
    EXPECT_FALSE(gpio.getGPIO(3));
    gpio.setGPIO(11, true);  // beyond the eleven pins
    EXPECT_FALSE(gpio.getGPIO(11));
}

}  // namespace
}  // namespace QuarnheimTest
