// The serial register interface (FIFO, read protocol, faults), the I2C and SPI controllers, the EEPROM and the
// simple chip models.
#include "BoxHost.h"

#include "Emulator/EepromImage.h"

#include <gtest/gtest.h>

namespace EmulatorTest {
namespace {

constexpr uint8_t kEeprom = 0xA2;

class SerialTest : public ::testing::Test {
protected:
    void SetUp() override { useVirtualTime(); }

    // Writes register 104 alone, as a read request, and returns register 106 right away.
    uint32_t requestRead(uint16_t address)
    {
        // The address without a data write is what asks for a read; a write is the address
        // followed by the data register.
        host.write(Offset::SriAddress, address);
        // Nothing is waited for, so the answer may not have arrived: bits 31 and 30 are then both
        // 0.
        return host.read(Offset::SriData);
    }

    LogCapture log;
    AttachedBox box;
    Host host{*box};
};

TEST_F(SerialTest, FifoDrainsOneByteTimeAtATime)
{
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(host.sriWrite(3, 7));
    // 512 places less the 100 bytes waiting.
    EXPECT_EQ(host.read(Offset::SriFree), 412u);
    // 50 bytes at 25 microseconds each leave the FIFO, so the free count rises from 412 to 462.
    advance(50 * 25 * kNanosPerMicro);
    EXPECT_EQ(host.read(Offset::SriFree), 462u);
    advance(50 * 25 * kNanosPerMicro);
    EXPECT_EQ(host.read(Offset::SriFree), 512u);
}

// The driver's short waits are busy waits that move only its own thread's time: the FIFO follows that time.
TEST_F(SerialTest, BusyWaitOfTheCallingThreadDrainsTheFifo)
{
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(host.sriWrite(3, 7));
    // Ten byte times spent spinning, without a call to advance().
    Machine::spinFor(10 * 25 * kNanosPerMicro);
    EXPECT_EQ(host.read(Offset::SriFree), 512u);
}

TEST_F(SerialTest, ReadIsAnsweredOnlyOnceTheFifoHasDrained)
{
    ASSERT_TRUE(host.sriWrite(4, 0x5A));
    // Bit 31 marks an answer and bit 30 an aborted read. Neither is set while the earlier write
    // still waits in the FIFO.
    EXPECT_EQ(requestRead(4) & 0xC0000000, 0u);
    advance(25 * kNanosPerMicro);
    uint32_t answer = host.read(Offset::SriData);
    // 0x8004005A: the answer bit, the SRI address 4 repeated from bit 16 up, and the byte written
    // above.
    EXPECT_EQ(answer, 0x80000000u | 4u << 16 | 0x5A);
    // The answer stays until the next request.
    EXPECT_EQ(host.read(Offset::SriData), answer);
}

struct SerialFaultCase {
    const char* name;
    Emulator::Faults faults;
    bool writeOk;
    uint32_t rawAnswer;  // register 106 after a read request of SRI address 4 (0 = none yet)
};

class SerialFaultTest : public SerialTest, public ::testing::WithParamInterface<SerialFaultCase> {};

TEST_P(SerialFaultTest, DriverSeesTheFault)
{
    const SerialFaultCase& c = GetParam();
    box->setFaults(c.faults);
    // Only a full FIFO makes the write fail; with the other faults it is accepted and the trouble
    // shows when reading.
    EXPECT_EQ(host.sriWrite(4, 0x5A), c.writeOk);
    // The read must fail in every case. With the wrong echo even the data byte is right, and only
    // the repeated address, 5 instead of 4, gives the fault away.
    EXPECT_FALSE(host.sriRead(4));
    EXPECT_EQ(requestRead(4), c.rawAnswer);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SerialFaultTest,
    ::testing::Values(SerialFaultCase{"FifoFull", {.serialFifoFull = true}, false, 0},
                      SerialFaultCase{"Slow", {.serialByteTime = 100 * kNanosPerMilli}, true, 0},
                      SerialFaultCase{"Aborted", {.serialReadAborted = true}, true, 0x40000000u | 4u << 16},
                      SerialFaultCase{"WrongEcho", {.serialWrongAddressEcho = true}, true, 0x80000000u | 5u << 16 | 0x5A}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SerialTest, SlowFifoStillDeliversInTheEnd)
{
    box->setFaults({.serialByteTime = 100 * kNanosPerMilli});
    ASSERT_TRUE(host.i2cWrite(0x54, 0x10, {0x33}));
    // One second is ten of the slowed byte times.
    advance(kNanosPerSecond);
    EXPECT_EQ(box->i2cChipWrites(0x54), (std::vector<Emulator::RegisterWrite>{{0x10, 0x33}}));
}

TEST_F(SerialTest, FullFifoDropsWritesWithALogLine)
{
    box->setFaults({.serialFifoFull = true});
    // Written to the registers directly, because sriWrite reports failure when the FIFO is full.
    host.write(Offset::SriAddress, 4);
    host.write(Offset::SriData, 1);
    EXPECT_TRUE(log.contains("SRI FIFO full"));
}

TEST_F(SerialTest, EepromReadsByteByByteAsTheDriverDoes)
{
    std::vector<uint8_t> expected = box->eepromContents();
    std::vector<uint8_t> image;
    for (int offset = 0; offset < 256; ++offset) {
        // The last argument alternates, so both ways of reading must give the same bytes.
        auto byte = host.i2cRead(kEeprom, uint8_t(offset), 1, offset % 2);
        ASSERT_TRUE(byte) << offset;
        image.push_back((*byte)[0]);
    }
    EXPECT_EQ(image, expected);
    // The CRC is stored in the last two bytes, low byte first.
    EXPECT_EQ(Emulator::eepromCrc(image), image[254] | image[255] << 8);
}

TEST_F(SerialTest, SequentialReadsAdvanceTheRegisterPointer)
{
    // The register is given once, as 12, and the four bytes come from 12 to 15.
    auto bytes = host.i2cRead(kEeprom, 12, 4, true);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "HL40");
}

TEST_F(SerialTest, EepromIsWriteProtected)
{
    std::vector<uint8_t> before = box->eepromContents();
    ASSERT_TRUE(host.i2cWrite(kEeprom, 12, {'X', 'Y'}));
    // The write is accepted into the FIFO and reaches the chip only as it drains; checking earlier
    // would prove nothing.
    host.drain();
    EXPECT_EQ(box->eepromContents(), before);
    EXPECT_TRUE(log.contains("write-protected"));
}

TEST_F(SerialTest, RegisterChipsRecordWritesAndAnswerReads)
{
    ASSERT_TRUE(host.i2cWrite(0x72, 0x41, {0x10, 0x80}));
    host.drain();
    // Two data bytes after register 0x41: the second goes to 0x42, and each is recorded as a write
    // of its own.
    EXPECT_EQ(box->i2cChipWrites(0x72), (std::vector<Emulator::RegisterWrite>{{0x41, 0x10}, {0x42, 0x80}}));
    // Sets the value from the chip's side. It does not count as a write, so the list for 0x70
    // stays empty below.
    box->setI2cChipRegister(0x70, 0x00, 0x5C);
    EXPECT_EQ(host.i2cRead(0x70, 0x00, 1), std::vector<uint8_t>{0x5C});
    EXPECT_EQ(host.i2cRead(0x72, 0x42, 1), std::vector<uint8_t>{0x80});
    EXPECT_TRUE(box->i2cChipWrites(0x70).empty());
}

TEST_F(SerialTest, AbsentI2cDeviceReadsOnesWithALogLine)
{
    // The read itself succeeds: a missing device gives ones and not an error, so a caller cannot
    // learn of it from the return value being absent.
    EXPECT_EQ(host.i2cRead(0x44, 0, 2), (std::vector<uint8_t>{0xFF, 0xFF}));
    EXPECT_TRUE(log.contains("no I2C device at 0x44"));
    // The bus start-up sequence addresses the general call, which nobody answers and nobody logs.
    log.clear();
    ASSERT_TRUE(host.i2cWrite(0x00, 0xFF, {0xFF, 0xFF, 0xFF}));
    host.drain();
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(SerialTest, I2cDataWithoutStartIsLogged)
{
    // A bare data byte sent to SRI address 4, with no start sent ahead of it.
    ASSERT_TRUE(host.sriWrite(4, 0x12));
    host.drain();
    EXPECT_TRUE(log.contains("without a start condition"));
}

TEST_F(SerialTest, SpiRegisterChipTakesRegisterAndDataPairs)
{
    ASSERT_TRUE(host.spiCommand(8, {0x05, 0x42, 0x06, 0x01}));
    host.drain();
    EXPECT_EQ(box->spiChipWrites(8), (std::vector<Emulator::RegisterWrite>{{0x05, 0x42}, {0x06, 0x01}}));
    // The output converter reads back the register its register 0x0B names; the input converters cannot.
    ASSERT_TRUE(host.spiCommand(8, {0x0B, 0x05}));
    ASSERT_TRUE(host.spiOpen(8));
    // The value read back, 0x42, was stored in register 0x05 by the first command; register 0x0B
    // had to be set to 0x05 before the read.
    ASSERT_TRUE(host.spiWrite({0x80}));
    EXPECT_EQ(host.spiRead(1), std::vector<uint8_t>{0x42});
    host.spiClose(8);
    ASSERT_TRUE(host.spiCommand(2, {0x31, 0xC8}));
    ASSERT_TRUE(host.spiOpen(2));
    ASSERT_TRUE(host.spiWrite({0x80}));
    // 0xC8 was written to this chip just above, yet the read gives ones.
    EXPECT_EQ(host.spiRead(1), std::vector<uint8_t>{0xFF});
    host.spiClose(2);
}

TEST_F(SerialTest, AbsentSpiChipReadsOnesWithALogLine)
{
    EXPECT_EQ(host.spiCommand(32, {0x9F}, 2), (std::vector<uint8_t>{0xFF, 0xFF}));
    EXPECT_TRUE(log.contains("no SPI device at chip select 32"));
}

TEST_F(SerialTest, NothingAtAnUnusedSriAddress)
{
    ASSERT_TRUE(host.sriWrite(9, 1));
    // As with a missing I2C or SPI device, the read completes and gives ones; only the log tells
    // that nobody answered.
    EXPECT_EQ(host.sriRead(9), 0xFF);
    EXPECT_TRUE(log.contains("SRI write of 0x01 to SRI address 9: nothing there"));
    EXPECT_TRUE(log.contains("SRI read of SRI address 9: nothing there"));
}

TEST(EepromImageTest, CrcOfTheWorkedExamples)
{
    std::vector<uint8_t> zeros(256, 0);
    // The CRC of zeros is not 0, so an image of nothing but zeros does not match its own last two
    // bytes.
    EXPECT_EQ(Emulator::eepromCrc(zeros), 0xFC14);
    auto image = Emulator::makeEepromImage();
    EXPECT_EQ(Emulator::eepromCrc(image), image[254] | image[255] << 8);
    auto bad = Emulator::makeEepromImage({.badCrc = true});
    EXPECT_NE(Emulator::eepromCrc(bad), bad[254] | bad[255] << 8);
}

TEST(EepromImageTest, FixturesCarryRevisionTimingModelAndSerial)
{
    auto image = Emulator::makeEepromImage({.model = "HL40 WX", .serial = "AB123456", .revision = 1, .codecTiming = 0x30});
    // The revision takes two bytes with the high one first, so 1 is stored as 0, 1. The CRC at the
    // end has the opposite order.
    EXPECT_EQ(image[4], 0);
    EXPECT_EQ(image[5], 1);
    EXPECT_EQ(image[228], 0x30);
    // Built from a bare pointer, the string ends at the first zero byte, so the model must be
    // zero-terminated in the image. The serial below is cut by position instead: eight characters
    // from 212 to 219.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&image[12])), "HL40 WX");
    EXPECT_EQ(std::string(image.begin() + 212, image.begin() + 220), "AB123456");
    EXPECT_EQ(Emulator::eepromCrc(image), image[254] | image[255] << 8);
}

}  // namespace
}  // namespace EmulatorTest
