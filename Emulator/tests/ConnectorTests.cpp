// The output connectors, the analog input's connectors, the SDI signal's status flags and the audio registers, as
// a host programs them through BAR0 and a test reads them back from the box.
#include "BoxHost.h"

#include <gtest/gtest.h>

namespace EmulatorTest {
namespace {

// Offsets of the registers these tests program, from the hardware documentation.
constexpr uint32_t kConnectorControl = 0x800, kSdiOutput = 0x788, kAnalogInputControl = 0x784,
                   kInputStatus = 0x7C0, kVaricamStatus = 0x7C8, kOutputClip1 = 0x840, kCaption = 0x864,
                   kProcamp2 = 0x834, kAnalogRouting = 0x524, kAudioInputControl = 0x480, kOutputControl = 0x510;
constexpr uint32_t kInputVsync = 1u << 23;

class ConnectorTest : public ::testing::Test {
protected:
    void SetUp() override { useVirtualTime(); }
    // Runs an engine on a standard code (NTSC 16, PAL 17, 1080i 50 3).
    void runEngine(uint32_t enableOffset, uint32_t code) { host.write(enableOffset, (code << 4) | 1); }
    // Whether an input vertical sync (status bit 23) came in the next 100 ms.
    bool writeEngineSeesInput()
    {
        host.write(Offset::InterruptAcknowledge, kInputVsync);
        advance(100 * kNanosPerMilli);
        return host.read(Offset::InterruptStatus) & kInputVsync;
    }

    AttachedBox box;
    Host host{*box};
};

TEST_F(ConnectorTest, EachConnectorShowsTheEngineItIsRoutedTo)
{
    runEngine(Offset::MainEnable, 3);
    runEngine(Offset::SecondaryEnable, 17);
    // Analog on and main; SDI on and secondary (but held in reset); HDMI off.
    host.write(kConnectorControl, 0x013);
    Emulator::OutputConnectors connectors = box->outputConnectors();
    EXPECT_TRUE(connectors.analog.enabled);
    EXPECT_EQ(connectors.analog.picture, Emulator::VideoOutput::Main);
    EXPECT_EQ(connectors.analog.standard, 5);
    EXPECT_FALSE(connectors.sdi.enabled) << "register 128 bit 31 low";
    EXPECT_EQ(connectors.sdi.standard, -1);
    host.write(kSdiOutput, 0x80000000);
    connectors = box->outputConnectors();
    EXPECT_TRUE(connectors.sdi.enabled);
    EXPECT_EQ(connectors.sdi.picture, Emulator::VideoOutput::Secondary);
    EXPECT_EQ(connectors.sdi.standard, 1);
    EXPECT_FALSE(connectors.hdmi.enabled);

    host.write(Offset::MainEnable, 3 << 4);  // the main engine stops
    EXPECT_EQ(box->outputConnectors().analog.standard, -1);
}

TEST_F(ConnectorTest, ClippingCaptionsAndProcampInForce)
{
    host.write(kOutputClip1, 3);
    host.write(kCaption, 0xC2070961);
    host.write(kProcamp2, (0x600u << 16) | 0x200u);  // m2 -512, m3 512
    const Emulator::OutputConnectors connectors = box->outputConnectors();
    EXPECT_TRUE(connectors.clip1.superBlackClipped && connectors.clip1.superWhiteClipped);
    EXPECT_FALSE(connectors.clip2.superBlackClipped);
    EXPECT_TRUE(connectors.vanc);
    EXPECT_EQ(connectors.captionWord, 0xC2070961u);
    EXPECT_EQ(connectors.procamp.m2, -512);
    EXPECT_EQ(connectors.procamp.m3, 512);
}

TEST_F(ConnectorTest, AnalogCaptureTakesTheConnectorRegister126Selects)
{
    box->connectAnalogInput(Emulator::AnalogConnector::Component, 4);  // 720p 59.94
    box->connectAnalogInput(Emulator::AnalogConnector::YC, 0);         // NTSC
    host.write(Offset::InputSelection, 0x700);                          // analog
    host.write(Offset::WriteControl2, (16u << 4) | 1);                  // expecting NTSC
    EXPECT_TRUE(writeEngineSeesInput()) << "Y/C carries NTSC while composite is empty";
    host.write(kAnalogInputControl, 1u << 16);
    EXPECT_FALSE(writeEngineSeesInput()) << "component carries 720p";
    host.write(Offset::WriteControl2, (6u << 4) | 1);
    EXPECT_TRUE(writeEngineSeesInput());
    box->disconnectAnalogInput(Emulator::AnalogConnector::Component);
    EXPECT_FALSE(writeEngineSeesInput());
}

TEST_F(ConnectorTest, SdiFlagsShowOnlyWhileAnSdiSignalIsConnected)
{
    box->setSdiInputFlags({.embeddedAudio = true, .varicamFlag = true, .varicamBit30 = true});
    EXPECT_EQ(host.read(kInputStatus), 0u);
    EXPECT_EQ(host.read(kVaricamStatus), 0u);
    box->connectInput(Emulator::VideoInput::Sdi, 6);
    EXPECT_EQ(host.read(kInputStatus), 1u << 28);
    EXPECT_EQ(host.read(kVaricamStatus), 0xC0000000u);
    box->setSdiInputFlags({});
    EXPECT_EQ(host.read(kInputStatus), 0u);
}

TEST_F(ConnectorTest, AudioRegistersReadAsState)
{
    host.write(kAnalogRouting, 0x07050301);
    host.write(kAudioInputControl, (3u << 16) | (0x3Fu << 8) | (2u << 4));
    host.write(kOutputControl, 0x0080FFFF);
    const Emulator::AudioState state = box->audioState();
    EXPECT_EQ(state.analogPairs, (std::array<int, 4>{1, 3, 5, 7}));
    EXPECT_EQ(state.inputSourceCode, 3);
    EXPECT_EQ(state.inputMutes, 0x3F);
    EXPECT_EQ(state.inputClockSource, 2);
    EXPECT_EQ(state.outputMutes, 0xFFFF);
    EXPECT_EQ(state.samplingRate, 2) << "reset value";
    EXPECT_EQ(state.inputGains, (std::array<int, 4>{1024, 1024, 1024, 1024}));
}

}  // namespace
}  // namespace EmulatorTest
