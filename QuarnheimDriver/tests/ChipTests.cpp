// The chips of the board on the emulated buses: the register model's record and index access, each chip's modes
// and calibrations, and the bytes the emulated chips end up holding.
#include <gmock/gmock.h>

#include <IOKit/IOLib.h>

#include "Ad9398.h"
#include "Adv7403.h"
#include "BoardFixture.h"
#include "Cyv15g0104trb.h"
#include "El4511.h"
#include "FakeBuses.h"
#include "HdmiEdidEeprom.h"
#include "OnBoardEepromClass.h"
#include "Pcm1602.h"
#include "Pcm1681.h"
#include "SDIVideoIO.h"
#include "Tcn75.h"
#include "Ths7353.h"

using namespace com_velnor_kdt_Quarnheim;
using namespace com_velnor_kdt_ChipLibrary;
using namespace com_velnor_kdt_DriverHelpers;

namespace QuarnheimTest {
namespace {

// A box whose EEPROM holds `bytes` at their offsets (with a good CRC).
Emulator::BoxConfig withEeprom(Emulator::BoxConfig config, std::initializer_list<std::pair<size_t, uint8_t>> bytes)
{
    config.eeprom = Emulator::makeEepromImage();
    for (const auto& [offset, value] : bytes) {
        config.eeprom[offset] = value;
    }
    const uint16_t crc = Emulator::eepromCrc(config.eeprom);
    config.eeprom[254] = uint8_t(crc);
    config.eeprom[255] = uint8_t(crc >> 8);
    return config;
}

class ChipTest : public BoardTest {
protected:
    // The buses stay on the register file when a test changes the box.
    ChipTest() { bringUpBuses(); }

    // Writes queue in the serial FIFO: the chips have them once it has drained.
    static void drain() { Machine::sleepFor(20 * Machine::kNanosPerMilli); }
    std::vector<Emulator::RegisterWrite> writesTo(uint8_t address)
    {
        drain();
        return box().i2cChipWrites(address);
    }
    uint8_t chipRegister(uint8_t address, uint8_t reg)
    {
        drain();
        return box().i2cChipRegisters(address).at(reg);
    }
};

// Record access with mask 0: most chips answer from the shadow and send nothing; the amplifiers always reach
// the chip; the HDMI receiver (like the encoder, transmitter and decoder) logs a refused write.
TEST_F(ChipTest, RecordsWithMaskZeroFollowEachChipsRule)
{
    Ad9398 receiver;
    receiver.init(&m_i2c, 0x98);
    Ths7353 amplifier;
    amplifier.init(&m_i2c, 0x5C);
    box().setI2cChipRegister(0x98, 0x10, 0xAB);
    box().setI2cChipRegister(0x5C, 0x02, 0xCD);

    RegisterAccessParameters record = {0x10, 0x77, 0};
    EXPECT_TRUE(receiver.read(&record));
    EXPECT_EQ(record.value, 0x61u);  // the reset value, not the chip's 0xAB
    record = {0x10, 0x77, 0};
    receiver.write(&record);
    EXPECT_TRUE(m_log.contains("Ad9398: I2C write 97 at location 98:10 failed"));
    EXPECT_TRUE(writesTo(0x98).empty());

    record = {0x02, 0x55, 0};
    amplifier.write(&record);
    EXPECT_EQ(writesTo(0x5C), (std::vector<Emulator::RegisterWrite>{{0x02, 0x00}}));
    box().setI2cChipRegister(0x5C, 0x02, 0xCD);
    record = {0x02, 0, 0xFF};
    EXPECT_TRUE(amplifier.read(&record));
    EXPECT_EQ(record.value, 0xCDu);
}

TEST_F(ChipTest, UndescribedOffsetsAreRefusedWithTheUnmapedLine)
{
    Ad9398 receiver;
    Adv7403 decoder;
    Pcm1602 dac;
    Tcn75 sensor;
    struct Case {
        HardwareComponent* chip;
        uint32_t offset;
        const char* readLine;
    };
    const Case cases[] = {
        {&receiver, 0x31, "Trying to read to an unmaped Ad9398 register: Offset 0x31 "},
        {&decoder, 0xF8, "Adv7403::read: Invalid register offset for ADV7403: Offset 0xf8 "},
        {&dac, 0x0D, "Trying to read to an unmaped PCM1602 register: Offset 0xd "},
        {&sensor, 0x04, "Trying to read to an unmaped Tcn75 register: Offset 0x4 "},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.readLine);
        RegisterAccessParameters record = {row.offset, 0x1234, 0xFF};
        EXPECT_FALSE(row.chip->read(&record));
        EXPECT_FALSE(row.chip->write(&record));
        EXPECT_EQ(record.value, 0x1234u);
        EXPECT_TRUE(m_log.contains(row.readLine));
    }
    EXPECT_TRUE(m_log.contains("Trying to write to an unmaped Ad9398 register: Offset 0x31 "));
}

TEST_F(ChipTest, ReadOnlyIndexWriteIsRefusedAndAFailedReadKeepsTheShadow)
{
    Ad9398 receiver;
    receiver.init(&m_i2c, 0x98);
    EXPECT_FALSE(receiver.write(kAd9398Register2F, 0x12));
    EXPECT_TRUE(m_log.contains("Trying to write to a read-only Ad9398 register: 2f with value: 12"));
    EXPECT_TRUE(writesTo(0x98).empty());

    ImageI2c failing;
    failing.failReads = true;
    Ad9398 cut;
    cut.init(&failing, 0x98);
    uint16_t value = 0;
    EXPECT_FALSE(cut.read(kAd9398Register01, &value));
    EXPECT_EQ(value, 0x35);
    EXPECT_TRUE(m_log.contains("Ad9398: I2C read at location 98:1 failed"));
}

// Registers of two pages share 0x13 on the decoder: records reach the first, indices both.
TEST_F(ChipTest, DecoderRecordAtADoubledAddressReachesTheFirstRegister)
{
    OnBoardEepromClass eeprom;
    eeprom.init(&m_i2c, 0xA2);
    Adv7403 decoder;
    decoder.init(&m_i2c, 0x42, &eeprom);
    ASSERT_TRUE(decoder.write(kAdv7403Register13Page2, 0x5A));
    RegisterAccessParameters record = {0x13, 0, 0};
    decoder.read(&record);
    EXPECT_EQ(record.value, decoder.shadow(kAdv7403Register13));
    EXPECT_NE(record.value, 0x5Au);
}

TEST_F(ChipTest, TemperatureSensorIsSetUpAndItsRecordsTravelInTheirWidths)
{
    box().setTemperature(0x2A80);  // 42.5 degrees
    Tcn75 sensor;
    sensor.init(&m_i2c, 0x90);
    EXPECT_EQ(sensor.shadow(kTcn75SetPoint), 0x4600);
    EXPECT_EQ(sensor.shadow(kTcn75Hysteresis), 0x4100);
    EXPECT_EQ(sensor.shadow(kTcn75Configuration), 0x1A);
    EXPECT_EQ(sensor.shadow(kTcn75Temperature), 0x2A80);
    drain();
    EXPECT_EQ(box().temperatureSensorRegister(3), 0x4600);
    EXPECT_EQ(box().temperatureSensorRegister(1), 0x1A);

    EXPECT_FALSE(sensor.write(kTcn75Temperature, 0x1000));
    EXPECT_TRUE(m_log.contains("Trying to write to a read-only Tcn75 register: 0 with value: 1000"));
    RegisterAccessParameters record = {3, 0x5000, 0xFFFF};
    EXPECT_TRUE(sensor.write(&record));
    drain();
    EXPECT_EQ(box().temperatureSensorRegister(3), 0x5000);

    // The alarm holds the overheat bit from the set point until the temperature falls below the hysteresis.
    box().setTemperature(0x5000);
    EXPECT_TRUE(box().interruptStatus() & (1u << 29));
    box().setTemperature(0x4200);
    EXPECT_TRUE(box().interruptStatus() & (1u << 29));
    box().setTemperature(0x3000);
    EXPECT_FALSE(box().interruptStatus() & (1u << 29));
}

TEST_F(ChipTest, ReceiverModesCarryTheirTellingRowsAndTheRgbBit)
{
    Ad9398 receiver;
    receiver.init(&m_i2c, 0x98);
    struct Case {
        uint32_t mode;
        bool rgb;
        uint8_t reg22, reg2C, reg34;
        size_t records;
    };
    const Case cases[] = {
        {Ad9398::kBootUp, false, 0x08, 0x00, 0x82, 173}, {Ad9398::k480i, false, 0x03, 0x00, 0x80, 174},
        {Ad9398::k576p, false, 0x05, 0x02, 0x80, 174},   {Ad9398::k1080i_60, true, 0x05, 0x02, 0x82, 174},
        {Ad9398::k1080p_25, false, 0x05, 0x04, 0x80, 50},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.mode);
        const size_t before = writesTo(0x98).size();
        receiver.setMode(row.mode, row.rgb);
        // The read-only addresses of an image are sent and ignored by the chip.
        EXPECT_EQ(writesTo(0x98).size() - before + (row.records == 50 ? 1 : 4), row.records);
        EXPECT_EQ(chipRegister(0x98, 0x22), row.reg22);
        EXPECT_EQ(chipRegister(0x98, 0x2C), row.reg2C);
        EXPECT_EQ(chipRegister(0x98, 0x34), row.reg34);
    }
    const size_t before = writesTo(0x98).size();
    receiver.setMode(12, false);
    EXPECT_TRUE(m_log.contains("Invalid mode switch on Ad9398."));
    EXPECT_EQ(writesTo(0x98).size(), before);
}

TEST_F(ChipTest, DecoderSetUpFollowsSourceStandardAndCalibration)
{
    // Component NTSC gains (Y 0x155, U 0x0AA, V 0x2CC) at offset 84; component HD Y gain 512 at 100.
    useBox(withEeprom(preset("standard"), {{84, 0x55}, {85, 0x01}, {86, 0xAA}, {87, 0x00}, {88, 0xCC}, {89, 0x02},
                                           {100, 0x00}, {101, 0x02}}));
    OnBoardEepromClass eeprom;
    eeprom.init(&m_i2c, 0xA2);
    Adv7403 decoder;
    decoder.init(&m_i2c, 0x42, &eeprom);
    EXPECT_EQ(chipRegister(0x42, 0x00), 0x55 | 0x50);  // NTSC composite with setup
    EXPECT_EQ(chipRegister(0x42, 0x3D), 0xA2);        // the composite sequence ran

    ASSERT_EQ(decoder.SetVideoSource(2), kIOReturnSuccess);
    EXPECT_EQ(chipRegister(0x42, 0x06), 0x0E);
    EXPECT_EQ(chipRegister(0x42, 0x52), 0x46);
    // The V gain written last is the calibration's, moved by the saturation of 0 (-511).
    EXPECT_EQ((chipRegister(0x42, 0x75) & 3) << 8 | chipRegister(0x42, 0x76), 0x2CC - 511);

    drain();
    const auto before = box().i2cChipRegisters(0x42);
    EXPECT_EQ(decoder.SetVideoSource(3), kIOReturnBadArgument);
    drain();
    EXPECT_EQ(box().i2cChipRegisters(0x42), before);

    ASSERT_EQ(decoder.SetVideoStandard(kVideoStandard1080i5994), kIOReturnSuccess);
    EXPECT_EQ(chipRegister(0x42, 0x88), 0x98);
    EXPECT_EQ(chipRegister(0x42, 0x87) & 0x8F, 0x88);
    EXPECT_EQ(chipRegister(0x42, 0x90), 0x20);

    // Brightness 65535 with Y calibration 512 limits at 1023.
    ASSERT_EQ(decoder.SetBrightness(65535), kIOReturnSuccess);
    EXPECT_EQ(chipRegister(0x42, 0x73) & 0x3F, 0x3F);
    EXPECT_EQ(chipRegister(0x42, 0x74) >> 4, 0x0F);

    m_log.clear();
    EXPECT_EQ(decoder.SetBlackLevel(1), kIOReturnSuccess);
    EXPECT_TRUE(m_log.contains("NTSC is requested"));
}

// The largest contrast or saturation request gives the largest value, not zero.
TEST_F(ChipTest, DecoderContrastAndSaturationSaturateAtTheTop)
{
    OnBoardEepromClass eeprom;
    eeprom.init(&m_i2c, 0xA2);
    Adv7403 decoder;
    decoder.init(&m_i2c, 0x42, &eeprom);
    ASSERT_EQ(decoder.SetVideoSource(2), kIOReturnSuccess);  // component: contrast and saturation at unity scale
    const struct {
        uint16_t value;
        uint8_t expected;
    } cases[] = {{65535, 0xFF}, {32767, 0x80}, {0, 0x00}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.value);
        decoder.SetContrast(row.value);
        decoder.SetSaturation(row.value);
        EXPECT_EQ(chipRegister(0x42, 0x08), row.expected);
        EXPECT_EQ(chipRegister(0x42, 0xE3), row.expected);
        EXPECT_EQ(chipRegister(0x42, 0xE4), row.expected);
    }
}

TEST_F(ChipTest, SdiModesAndResetPulseThroughRegister103)
{
    Cyv15g0104trb serializer;
    serializer.init(&m_dravo);
    SDIVideoIO sdi;
    sdi.init(&serializer);
    struct Case {
        VideoStandardEnum input, output;
        uint16_t reg00, reg06;
    };
    const Case cases[] = {
        {kVideoStandardNTSC, kVideoStandardNTSC, 0x40, 0x02},
        {kVideoStandardNTSC, kVideoStandard1080i5994, 0x40, 0x03},
        {kVideoStandard720p50, kVideoStandardPAL, 0x41, 0x02},
        {kVideoStandard1080p25, kVideoStandard720p5994, 0x41, 0x03},
    };
    for (const Case& row : cases) {
        sdi.setVideoInputStandard(row.input);
        sdi.setVideoOutputStandard(row.output);
        EXPECT_EQ(serializer.shadow(kCyv15g0104trbRegister00), row.reg00);
        EXPECT_EQ(serializer.shadow(kCyv15g0104trbRegister06), row.reg06);
    }
    sdi.setVideoOutputStandard(kVideoStandardNone);
    EXPECT_EQ(serializer.shadow(kCyv15g0104trbRegister06), 0x03);

    sdi.reset();
    EXPECT_EQ(box().peekRegister(103), 0x7000Au);
    RegisterAccessParameters record = {0x07, 0, 0x7F};
    EXPECT_TRUE(serializer.read(&record));
    EXPECT_EQ(record.value, 0x0Au);
    record = {0x07, 0x02, 0x7F};
    serializer.write(&record);
    EXPECT_EQ(box().peekRegister(103), 0x70002u);
}

TEST_F(ChipTest, ConverterLevelsFollowTheCalibration)
{
    useBox(withEeprom(preset("standard"), {{200, 0}, {201, 0}, {202, 0}, {203, 0}, {204, 0}, {205, 0}, {206, 0},
                                           {207, 0}, {208, 0}, {209, 0}}));
    Pcm1681 rackDac;
    OnBoardEepromClass eeprom;
    eeprom.init(&m_i2c, 0xA2);
    RecordingSpi spi;
    rackDac.init(&spi, 8, &eeprom);
    rackDac.setLevel(PcmDac::kLevelReduced);
    std::vector<std::string> writes;
    for (const std::string& call : spi.calls) {
        if (call.rfind("w:", 0) == 0) {
            writes.push_back(call);
        }
    }
    EXPECT_THAT(writes, ::testing::ElementsAre("w:01 F7", "w:02 F7", "w:03 F7", "w:04 F7", "w:05 F7", "w:06 F7",
                                               "w:10 F7", "w:11 F7"));
    spi.calls.clear();
    RegisterAccessParameters record = {0x10, 0, 0xFF};
    EXPECT_TRUE(rackDac.read(&record));
    EXPECT_EQ(record.value, 0xF7u);
    EXPECT_TRUE(spi.calls.empty());

    Pcm1602 lightDac;
    lightDac.init(&m_spi, 8, &eeprom, true);
    lightDac.setLevel(PcmDac::kLevelNormal);
    drain();
    EXPECT_EQ(box().spiChipWrites(8).size(), 4u);
    // The standard DAC reads back through its register 0x0B.
    RegisterAccessParameters readBack = {0x03, 0, 0xFF};
    EXPECT_TRUE(lightDac.read(&readBack));
    EXPECT_EQ(readBack.value, 0xFFu);

    EXPECT_EQ(PcmDac::dbToRegister(0), 255);
    EXPECT_EQ(PcmDac::dbToRegister(-128), 247);
    EXPECT_EQ(PcmDac::dbToRegister(127), 255);
}

// The sync separator (created by no board) sends its init table but for the read-only registers, writes a value
// under its mask without the shadow, and reads with the address flagged.
TEST_F(ChipTest, SyncSeparatorWritesItsTableAndReadsWithAFlaggedAddress)
{
    RecordingSpi spi;
    El4511 separator;
    separator.init(&spi, 4);
    separator.setInitTable();
    std::vector<std::string> writes;
    for (const std::string& call : spi.calls) {
        if (call.rfind("w:", 0) == 0) {
            writes.push_back(call);
        }
    }
    EXPECT_THAT(writes, ::testing::ElementsAre("w:01 00", "w:02 10", "w:03 90", "w:04 4C", "w:06 00", "w:09 50"));
    EXPECT_FALSE(m_log.contains("read-only"));
    spi.calls.clear();
    RegisterAccessParameters record = {0x07, 0, 0xFF};
    separator.read(&record);
    EXPECT_THAT(spi.calls, ::testing::ElementsAre("open4", "w:87", "r:1", "close4"));
}

// Blank, older and current EEPROMs: the first two are refreshed (the older keeping its identification bytes),
// the current one is not written.
TEST_F(ChipTest, HdmiInputEdidEepromIsRefreshedByItsState)
{
    struct Case {
        Emulator::HdmiEdidState state;
        uint32_t status;
        size_t writes;
        uint8_t serialByte;
    };
    const Case cases[] = {
        {Emulator::HdmiEdidState::Blank, HdmiEdidEeprom::kInvalid, 256, 0x01},
        {Emulator::HdmiEdidState::Older, HdmiEdidEeprom::kValidButOlder, 256, 0x02},
        {Emulator::HdmiEdidState::Current, HdmiEdidEeprom::kCurrent, 0, 0x01},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(int(row.state));
        Emulator::BoxConfig config = preset("standard");
        config.hdmiInputEdid = row.state;
        useBox(config);
        HdmiEdidEeprom eeprom;
        eeprom.init(&m_i2c, 0xA0);
        EXPECT_EQ(eeprom.getStatus(), row.status);
        if (eeprom.getStatus() != HdmiEdidEeprom::kCurrent) {
            eeprom.update();
        }
        EXPECT_EQ(writesTo(0xA0).size(), row.writes);
        drain();
        const auto bytes = box().i2cChipRegisters(0xA0);
        EXPECT_EQ(bytes[12], row.serialByte);
        EXPECT_TRUE(std::equal(bytes.begin() + 20, bytes.begin() + 127, g_HL40HdmiEdidEeprom + 20));
        EXPECT_EQ(bytes[127], HdmiEdidEeprom::checkSum(bytes.data(), 127));
        EXPECT_EQ(bytes[255], HdmiEdidEeprom::checkSum(bytes.data() + 128, 127));
    }
}

}  // namespace
}  // namespace QuarnheimTest
