// The HDMI output path on the emulated buses: the transmitter's modes for each standard, what a monitor plugged in
// or out changes, 3D signalling, and how the path ends when the box is gone.
#include <gmock/gmock.h>

#include "BoardFixture.h"
#include "HDMIOutput.h"

using namespace com_velnor_kdt_Quarnheim;

namespace QuarnheimTest {
namespace {

constexpr uint8_t kTransmitter = 0x72;
constexpr uint8_t kPacketMemory = 0x70;
constexpr uint8_t kEdidMemory = 0x7E;

class OutputPathTest : public BoardTest {
protected:
    OutputPathTest()
    {
        bringUpBuses();
        m_transmitter.init(&m_i2c, kTransmitter, kPacketMemory);
        m_edidMemory.init(&m_i2c, kEdidMemory, HDMIOutput::kEdidSize);
    }

    // Lets the path's thread finish its pass and the serial FIFO drain.
    static void pass() { Machine::sleepFor(2 * Machine::kNanosPerSecond); }

    size_t writesOf(uint8_t address, uint8_t reg)
    {
        size_t count = 0;
        for (const Emulator::RegisterWrite& write : box().i2cChipWrites(address)) {
            count += write.reg == reg;
        }
        return count;
    }
    uint8_t chipRegister(uint8_t address, uint8_t reg) { return box().i2cChipRegisters(address).at(reg); }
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

}  // namespace
}  // namespace QuarnheimTest
