// The output paths on the emulated buses. HDMI: the transmitter's modes for each standard, what a monitor plugged
// in or out changes, 3D signalling, and how the path ends when the box is gone. Analog: the encoder's format with
// its factory calibration and the amplifiers' modes for each standard and black level.
#include <gmock/gmock.h>

#include <Emulator/EepromImage.h>

#include "AnalogVideoOutput.h"
#include "BoardFixture.h"
#include "HDMIOutput.h"
#include "OnBoardEepromClass.h"

using namespace com_velnor_kdt_Quarnheim;

namespace QuarnheimTest {
namespace {

constexpr uint8_t kTransmitter = 0x72;
constexpr uint8_t kPacketMemory = 0x70;
constexpr uint8_t kEdidMemory = 0x7E;

// What both paths' tests read: the chips' registers once a path's thread has finished its pass.
class PathTest : public BoardTest {
protected:
    // Lets the path's thread finish its pass and the serial FIFO drain.
    static void pass() { Machine::sleepFor(2 * Machine::kNanosPerSecond); }
    uint8_t chipRegister(uint8_t address, uint8_t reg) { return box().i2cChipRegisters(address).at(reg); }
};

class OutputPathTest : public PathTest {
protected:
    OutputPathTest()
    {
        bringUpBuses();
        m_transmitter.init(&m_i2c, kTransmitter, kPacketMemory);
        m_edidMemory.init(&m_i2c, kEdidMemory, HDMIOutput::kEdidSize);
    }

    size_t writesOf(uint8_t address, uint8_t reg)
    {
        size_t count = 0;
        for (const Emulator::RegisterWrite& write : box().i2cChipWrites(address)) {
            count += write.reg == reg;
        }
        return count;
    }
    bool poweredDown() { return (chipRegister(kTransmitter, 0x41) & 0x40) != 0; }

    static std::vector<uint8_t> monitorEdid()
    {
        std::vector<uint8_t> edid(HDMIOutput::kEdidSize);
        for (size_t i = 0; i < edid.size(); ++i) {
            edid[i] = uint8_t(i * 7 + 3);
        }
        return edid;
    }
    std::vector<uint8_t> edid(bool* valid)
    {
        std::vector<uint8_t> bytes(HDMIOutput::kEdidSize, 0xEE);
        m_path.getEDID(bytes.data(), valid);
        return bytes;
    }
    void plug()
    {
        box().plugHdmiMonitor(monitorEdid());
        m_path.interruptOccurred();
        pass();
    }

    Ad9889b_hdmi m_transmitter;
    Eeprom m_edidMemory;
    HDMIOutput m_path;
};

// The video identification code, RGB output bits and AVI colour space the transmitter gets for each standard.
TEST_F(OutputPathTest, StandardsSelectTheirTimingAndRgbForcingAltersThreeRegisters)
{
    ASSERT_TRUE(m_path.init(&m_transmitter, &m_edidMemory));
    plug();
    struct Case {
        uint32_t standard;
        bool rgb;
        uint8_t code, reg15, reg16, reg45, reg3bBit0;
    };
    const Case cases[] = {
        {6, false, 5, 0x22, 0xC4, 0x18, 0},  {6, true, 5, 0x22, 0x04, 0x08, 1},  {0, false, 6, 0x26, 0xC4, 0x18, 0},
        {1, true, 21, 0x26, 0x04, 0x08, 1},  {3, false, 19, 0x24, 0xC4, 0x18, 0}, {12, false, 2, 0x24, 0xC4, 0x18, 0},
        {34, false, 32, 0x25, 0xC4, 0x18, 0}, {38, true, 34, 0x25, 0x04, 0x08, 1}, {11, false, 17, 0x24, 0xC4, 0x18, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.standard * 2 + c.rgb);
        m_path.setVideoStandard(c.standard, c.rgb);
        pass();
        EXPECT_EQ(chipRegister(kTransmitter, 0x3C), c.code);
        EXPECT_EQ(chipRegister(kTransmitter, 0x15), c.reg15);
        EXPECT_EQ(chipRegister(kTransmitter, 0x16), c.reg16);
        EXPECT_EQ(chipRegister(kTransmitter, 0x45), c.reg45);
        EXPECT_EQ(chipRegister(kTransmitter, 0x3B) & 1, c.reg3bBit0);
    }

    // The same request twice programs once; a standard without HDMI timing changes nothing and says so.
    const size_t codeWrites = writesOf(kTransmitter, 0x3C);
    m_path.setVideoStandard(5, false);
    m_path.setVideoStandard(5, false);
    pass();
    EXPECT_EQ(writesOf(kTransmitter, 0x3C), codeWrites + 1);
    m_path.setVideoStandard(10, false);
    pass();
    EXPECT_EQ(writesOf(kTransmitter, 0x3C), codeWrites + 1);
    EXPECT_EQ(m_log.count("Invalid video mode switch on Ad9889b_hdmi."), 1u);
    EXPECT_EQ(m_log.count("Invalid audio mode switch on Ad9889b_hdmi."), 1u);
}

// Unplugged, the transmitter is powered down and gets no timing, but channels and 3D still reach it; plugging a
// monitor in powers it up, applies the mode and fills the EDID; unplugging clears the valid flag.
TEST_F(OutputPathTest, MonitorPlugAndUnplugDriveTheTransmitterAndTheEdid)
{
    const size_t bootWrites = writesOf(kTransmitter, 0x3C);
    ASSERT_TRUE(m_path.init(&m_transmitter, &m_edidMemory));
    pass();
    EXPECT_TRUE(poweredDown());
    EXPECT_EQ(writesOf(kTransmitter, 0x3C), bootWrites);
    EXPECT_EQ(chipRegister(kTransmitter, 0x51), 0x13);  // 8 channels at start
    m_path.setAudioChannels(4);
    m_path.enable3dDisplay(true, 6);
    pass();
    EXPECT_EQ(chipRegister(kTransmitter, 0x51), 0x03);
    EXPECT_EQ(chipRegister(kTransmitter, 0x50) & 0xE0, 0x60);
    EXPECT_EQ(chipRegister(kTransmitter, 0x44) & 0x02, 0x02);
    bool valid = true;
    EXPECT_EQ(edid(&valid), std::vector<uint8_t>(HDMIOutput::kEdidSize, 0));
    EXPECT_FALSE(valid);

    plug();
    EXPECT_FALSE(poweredDown());
    EXPECT_EQ(chipRegister(kTransmitter, 0x3C), 5);  // 1080i 59.94 by default
    EXPECT_EQ(edid(&valid), monitorEdid());
    EXPECT_TRUE(valid);
    EXPECT_EQ(chipRegister(kTransmitter, 0x96), 0);  // every served interrupt acknowledged

    box().unplugHdmiMonitor();
    m_path.interruptOccurred();
    pass();
    EXPECT_TRUE(poweredDown());
    edid(&valid);
    EXPECT_FALSE(valid);

    const size_t codeWrites = writesOf(kTransmitter, 0x3C);
    plug();
    EXPECT_EQ(writesOf(kTransmitter, 0x3C), codeWrites + 1);  // the mode applied again
}

TEST_F(OutputPathTest, ThreeDSignallingTakesTwoFormatsAndDisablingTakesAny)
{
    const std::vector<uint8_t> topBottom = {0x81, 0x01, 0x06, 0xC9, 0x03, 0x0C, 0x00, 0x40, 0x60, 0x00};
    const std::vector<uint8_t> sideBySide = {0x81, 0x01, 0x06, 0xA9, 0x03, 0x0C, 0x00, 0x40, 0x80, 0x00};
    auto packet = [&] {
        std::vector<uint8_t> bytes = box().i2cChipRegisters(kPacketMemory);
        return std::vector<uint8_t>(bytes.begin(), bytes.begin() + 10);
    };
    const size_t controlWrites = writesOf(kTransmitter, 0x44);
    EXPECT_FALSE(m_transmitter.enable3dDisplay(true, 7));
    pass();
    EXPECT_EQ(writesOf(kTransmitter, 0x44), controlWrites);
    EXPECT_TRUE(m_transmitter.enable3dDisplay(true, 6));
    pass();
    EXPECT_EQ(packet(), topBottom);
    EXPECT_EQ(chipRegister(kTransmitter, 0x44) & 0x02, 0x02);
    EXPECT_TRUE(m_transmitter.enable3dDisplay(true, 8));
    pass();
    EXPECT_EQ(packet(), sideBySide);
    EXPECT_TRUE(m_transmitter.enable3dDisplay(false, 7));
    pass();
    EXPECT_EQ(chipRegister(kTransmitter, 0x44) & 0x02, 0);
}

// A box gone from the bus fails every read: the interrupt service gives up with a line instead of spinning, and
// the path still ends.
TEST_F(OutputPathTest, InterruptServiceStopsOnAFailedReadAndThePathEnds)
{
    ASSERT_TRUE(m_path.init(&m_transmitter, &m_edidMemory));
    pass();
    Emulator::Faults faults;
    faults.removed = true;
    box().setFaults(faults);
    m_path.interruptOccurred();
    pass();
    EXPECT_EQ(m_log.count("HDMIOutput: cannot read the interrupt status; interrupt not served."), 1u);
    m_path.notifyThreadToQuit();
}

constexpr uint8_t kEncoder = 0x54;
constexpr uint8_t kAmplifierA = 0x58;
constexpr uint8_t kAmplifierB = 0x5A;

// A box whose EEPROM tells every calibration record apart by its first byte, so a register shows which record it
// came from.
class AnalogOutputPathTest : public PathTest {
protected:
    AnalogOutputPathTest()
    {
        Emulator::BoxConfig config = preset("standard");
        config.eeprom = calibratedEeprom();
        useBox(config);
        bringUpBuses();
        m_eeprom.init(&m_i2c, 0xA2);
        m_encoder.init(&m_i2c, kEncoder, &m_eeprom);
        m_amplifierA.init(&m_i2c, kAmplifierA);
        m_amplifierB.init(&m_i2c, kAmplifierB);
    }

    static std::vector<uint8_t> calibratedEeprom()
    {
        std::vector<uint8_t> image = Emulator::makeEepromImage();
        const uint8_t firstBytes[][2] = {{116, 0x11}, {128, 0x22}, {140, 0x33}, {152, 0x44},
                                         {160, 0x55}, {168, 0x66}, {176, 0x77}};
        for (const auto& [offset, value] : firstBytes) {
            image[offset] = value;
        }
        // NTSC composite: B, C, D = 1, 2, 3 (their low bits share register 0x5C), F with its top bit set.
        const uint8_t ntscComposite[] = {0x22, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x40, 0xFF};
        std::copy(std::begin(ntscComposite), std::end(ntscComposite), image.begin() + 128);
        image[177] = 0xFF;  // HD component B = 0x3FF
        image[178] = 0x03;
        const uint16_t crc = Emulator::eepromCrc(image);
        image[254] = uint8_t(crc);
        image[255] = uint8_t(crc >> 8);
        return image;
    }

    OnBoardEepromClass m_eeprom;
    Adv7321 m_encoder;
    Ths7353 m_amplifierA;
    Ths7353 m_amplifierB;
    AnalogVideoOutput m_path;
};

// Each standard and black level selects the encoder's image (told apart by its mode select 0x01, SD mode 0x40 and
// 0x42), the composite calibration of SD formats (0x0A), the component calibration unless RGB (0x0B), and the
// amplifiers' channel-1 bytes.
TEST_F(AnalogOutputPathTest, StandardsSelectFormatCalibrationAndAmplifierModes)
{
    ASSERT_EQ(m_eeprom.getImage()[140], 0x33);  // the test's image, not the built-in one
    ASSERT_TRUE(m_path.init(&m_encoder, &m_amplifierA, &m_amplifierB));
    struct Case {
        uint32_t standard;
        uint32_t blackLevel;
        bool rgb;
        uint8_t modeSelect, sdMode, sdMode2, composite, component, amplifierA, amplifierB;
    };
    const Case cases[] = {
        {0, 0, false, 0x00, 0xF0, 0x49, 0x22, 0x55, 0x03, 0x0B},   // NTSC with setup: records at 128 and 160
        {13, 1, false, 0x00, 0xF0, 0x41, 0x33, 0x66, 0x03, 0x0B},  // NTSC 16:9 without setup: Japan, 140 and 168
        {2, 0, false, 0x00, 0xF1, 0x41, 0x11, 0x44, 0x03, 0x0B},   // DV PAL: 116 and 152
        {1, 0, true, 0x00, 0xF1, 0x41, 0x11, 0x08, 0x03, 0x0B},    // RGB keeps the image's component field
        {6, 1, false, 0x20, 0x00, 0x00, 0x00, 0x77, 0xD3, 0x00},   // 1080i: HD record, amplifier B off
        {35, 0, false, 0x20, 0x00, 0x00, 0x00, 0x77, 0x00, 0x00},  // 1080p 25: both amplifiers off
        {12, 0, true, 0x20, 0x00, 0x00, 0x08, 0x08, 0x00, 0x00},   // 486p in RGB: the image alone
    };
    using com_velnor_kdt_DriverHelpers::VideoStandardEnum;
    using com_velnor_kdt_HL40UserSettings::VideoAnalogBlackLevelEnum;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.standard);
        m_path.setMode(VideoStandardEnum(c.standard), VideoAnalogBlackLevelEnum(c.blackLevel), c.rgb);
        pass();
        EXPECT_EQ(chipRegister(kEncoder, 0x01), c.modeSelect);
        EXPECT_EQ(chipRegister(kEncoder, 0x40), c.sdMode);
        EXPECT_EQ(chipRegister(kEncoder, 0x42), c.sdMode2);
        EXPECT_EQ(chipRegister(kEncoder, 0x02) & 0x20, c.rgb ? 0 : 0x20);
        EXPECT_EQ(chipRegister(kEncoder, 0x0A), c.composite);
        EXPECT_EQ(chipRegister(kEncoder, 0x0B), c.component);
        EXPECT_EQ(chipRegister(kAmplifierA, 0x01), c.amplifierA);
        EXPECT_EQ(chipRegister(kAmplifierB, 0x01), c.amplifierB);
    }
}

// The calibration values split into low bits shared with other fields and high bits of their own, keeping the
// bits of the register they do not own.
TEST_F(AnalogOutputPathTest, CalibrationSplitsValuesAcrossRegisters)
{
    m_encoder.setFormat(Adv7321::kFormatNtsc, false);
    EXPECT_EQ(chipRegister(kEncoder, 0x5C), 0x39);  // D, C and B low bits: 3 << 4 | 2 << 2 | 1
    EXPECT_EQ(chipRegister(kEncoder, 0x5D), 0x00);
    EXPECT_EQ(chipRegister(kEncoder, 0x60), 0x40);
    EXPECT_EQ(chipRegister(kEncoder, 0x61), 0x7F);  // F without its top bit, the image's top bit kept
    m_encoder.setFormat(Adv7321::kFormatHd, false);
    EXPECT_EQ(chipRegister(kEncoder, 0x03) & 0x03, 0x03);  // B = 0x3FF
    EXPECT_EQ(chipRegister(kEncoder, 0x05), 0xFF);
}

// A format or a standard without analog output programs nothing; the encoder still records the format it was
// asked for, and an amplifier keeps its mode after an invalid one.
TEST_F(AnalogOutputPathTest, UnknownFormatsAndStandardsChangeNothing)
{
    ASSERT_TRUE(m_path.init(&m_encoder, &m_amplifierA, &m_amplifierB));
    pass();
    EXPECT_TRUE(box().i2cChipWrites(kEncoder).empty());  // idle until the first request
    m_path.setMode(com_velnor_kdt_DriverHelpers::VideoStandardEnum(26),
                   com_velnor_kdt_HL40UserSettings::kVideoAnalogBlackLevelSetup, false);
    pass();
    EXPECT_TRUE(box().i2cChipWrites(kEncoder).empty());
    EXPECT_TRUE(box().i2cChipWrites(kAmplifierA).empty());

    m_encoder.setFormat(4, true);
    EXPECT_TRUE(m_log.contains("Invalid mode switch on Adv7321."));
    EXPECT_TRUE(box().i2cChipWrites(kEncoder).empty());
    EXPECT_EQ(m_encoder.getFormat(), 4u);

    m_amplifierA.setMode(Ths7353::kHDOutYUV);
    m_amplifierA.setMode(8);
    EXPECT_TRUE(m_log.contains("Ths7353::setMode Invalid mode switch. Trying mode 8"));
    EXPECT_EQ(m_amplifierA.getMode(), uint32_t(Ths7353::kHDOutYUV));
}

}  // namespace
}  // namespace QuarnheimTest
