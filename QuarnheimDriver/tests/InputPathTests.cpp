// The analog and HDMI input paths on the emulated buses: what their threads program for the settings they are
// given and the signals connected to the box, and how they end.
#include <gmock/gmock.h>

#include "AnalogVideoInput.h"
#include "BoardFixture.h"
#include "HDMIVideoInput.h"

using namespace com_velnor_kdt_Quarnheim;
using namespace com_velnor_kdt_DriverHelpers;
using namespace com_velnor_kdt_HL40UserSettings;

namespace QuarnheimTest {
namespace {

class InputPathTest : public BoardTest {
protected:
    InputPathTest()
    {
        bringUpBuses();
        m_eeprom.init(&m_i2c, 0xA2);
    }

    // Lets the path's thread finish its pass and the serial FIFO drain.
    static void pass() { Machine::sleepFor(2 * Machine::kNanosPerSecond); }

    // Writes of a register (of one value, when given).
    size_t writesOf(uint8_t address, uint8_t reg, int value = -1)
    {
        size_t count = 0;
        for (const Emulator::RegisterWrite& write : box().i2cChipWrites(address)) {
            count += write.reg == reg && (value < 0 || write.value == value);
        }
        return count;
    }
    uint8_t chipRegister(uint8_t address, uint8_t reg) { return box().i2cChipRegisters(address).at(reg); }

    OnBoardEepromClass m_eeprom;
};

TEST_F(InputPathTest, HdmiPathProgramsTheRequestedStandardWithTheSourcesColourSpace)
{
    Ad9398 receiver;
    receiver.init(&m_i2c, 0x98);
    HdmiEdidEeprom edid;
    HDMIVideoInput path;
    ASSERT_TRUE(path.init(&receiver, &edid));
    pass();
    EXPECT_EQ(chipRegister(0x98, 0x34), 0x82);  // the boot-up image at start

    struct Case {
        Emulator::HdmiColourSpace colourSpace;
        VideoStandardEnum standard;
        uint8_t reg22, reg34;
    };
    const Case cases[] = {
        {Emulator::HdmiColourSpace::RgbWithoutInfoFrame, kVideoStandard1080i5994, 0x05, 0x82},
        {Emulator::HdmiColourSpace::Rgb, kVideoStandard1080i5994, 0x05, 0x82},
        {Emulator::HdmiColourSpace::YCbCr422, kVideoStandard1080i5994, 0x05, 0x80},
        {Emulator::HdmiColourSpace::YCbCr444, kVideoStandard576p50, 0x05, 0x80},
        {Emulator::HdmiColourSpace::YCbCr422, kVideoStandardNTSC, 0x08, 0x82},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.standard);
        box().connectInput(Emulator::VideoInput::Hdmi, row.standard);
        box().setHdmiColourSpace(row.colourSpace);
        path.setVideoStandard(row.standard);
        pass();
        EXPECT_EQ(chipRegister(0x98, 0x22), row.reg22);
        EXPECT_EQ(chipRegister(0x98, 0x34), row.reg34);
    }

    // The same standard again only resets the audio FIFO; a standard without an image keeps the programming.
    const size_t imageWrites = writesOf(0x98, 0x22);
    const size_t fifoResets = writesOf(0x98, 0x59);
    path.setVideoStandard(kVideoStandardNTSC);
    pass();
    EXPECT_EQ(writesOf(0x98, 0x22), imageWrites);
    EXPECT_EQ(writesOf(0x98, 0x59), fifoResets + 2);
    path.setVideoStandard(kVideoStandard1080PsF2398);
    pass();
    EXPECT_TRUE(m_log.contains("Invalid mode switch on Ad9398."));
    EXPECT_EQ(writesOf(0x98, 0x22), imageWrites);

    // The detected mode is what the source announces.
    box().connectInput(Emulator::VideoInput::Hdmi, kVideoStandard720p50);
    box().setHdmiColourSpace(Emulator::HdmiColourSpace::YCbCr444);
    VideoMode mode = {};
    path.getVideoMode(&mode);
    EXPECT_EQ(mode.standard, kVideoStandard720p50);
    EXPECT_EQ(mode.format, kVideoFormatYUV8BitB);
    box().disconnectInput(Emulator::VideoInput::Hdmi);
    EXPECT_FALSE(path.isInputValid());
}

TEST_F(InputPathTest, AnalogPathAppliesWhatChangedInItsOrder)
{
    Adv7403 decoder;
    decoder.init(&m_i2c, 0x42, &m_eeprom);
    Ths7353 amplifier;
    amplifier.init(&m_i2c, 0x5C);
    AnalogVideoInput path;
    ASSERT_TRUE(path.init(&decoder, &amplifier));

    path.setInputSource(kVideoInputSourceYC);
    pass();
    EXPECT_EQ(chipRegister(0x5C, 0x01), 0x2D);
    EXPECT_EQ(chipRegister(0x42, 0x00) & 0x0F, 0x06);  // the NTSC Y/C image

    // An HD standard switches the amplifier to its HD mode whatever the source, and re-applies the source.
    path.setVideoStandard(kVideoStandard1080i50);
    pass();
    EXPECT_EQ(chipRegister(0x5C, 0x01), 0x95);
    EXPECT_EQ(chipRegister(0x42, 0x05), 0x01);

    // A hue set twice is programmed once; a source the decoder refuses is retried at every pass.
    const size_t hueWrites = writesOf(0x42, 0x0B);
    path.setHue(40000);
    path.setHue(40000);
    pass();
    path.setHue(40000);
    pass();
    EXPECT_EQ(writesOf(0x42, 0x0B), hueWrites + 1);
    path.setInputSource(kVideoInputSourceSDI);
    pass();
    path.setHue(40000);
    pass();
    EXPECT_EQ(m_log.count("AnalogVideoInput::processingThread: error while setting video source."), 2u);
}

// A request while powered off waits for the power-on; disabling the inputs sends nothing.
TEST_F(InputPathTest, AnalogPathWaitsForPowerAndEnablesInputsWithAFullSetUp)
{
    Adv7403 decoder;
    decoder.init(&m_i2c, 0x42, &m_eeprom);
    Ths7353 amplifier;
    amplifier.init(&m_i2c, 0x5C);
    AnalogVideoInput path;
    ASSERT_TRUE(path.init(&decoder, &amplifier));
    pass();
    path.setPowerState(false);
    const size_t brightnessWrites = writesOf(0x42, 0x0A);
    path.setBrigthness(1000);
    pass();
    EXPECT_EQ(writesOf(0x42, 0x0A), brightnessWrites);
    path.setPowerState(true);
    pass();
    EXPECT_GT(writesOf(0x42, 0x0A), brightnessWrites);

    const size_t resetPulses = writesOf(0x42, 0x0F, 0x80);
    path.enableInputs(false);
    pass();
    EXPECT_EQ(writesOf(0x42, 0x0F, 0x80), resetPulses);
    path.enableInputs(true);
    pass();
    EXPECT_EQ(writesOf(0x42, 0x0F, 0x80), resetPulses + 1);
}

// A path whose bus fails ends once its bus calls have failed; its lock outlives the thread.
TEST_F(InputPathTest, PathOnAVanishedBoardEndsBeforeItIsFreed)
{
    Ad9398 receiver;
    receiver.init(&m_i2c, 0x98);
    HdmiEdidEeprom edid;
    auto path = std::make_unique<HDMIVideoInput>();
    ASSERT_TRUE(path->init(&receiver, &edid));
    box().setFaults({.removed = true});
    path->setVideoStandard(kVideoStandard1080i50);
    path.reset();
    EXPECT_TRUE(m_log.contains("Ad9398: I2C write"));
}

}  // namespace
}  // namespace QuarnheimTest
