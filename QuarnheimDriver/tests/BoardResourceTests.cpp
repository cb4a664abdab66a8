// The board's shared resources as the nubs hand them out on the emulated box: the exclusive-access tokens, the
// timecodes of the input, the RS-422 port and the memory map of boards of 64 and 128 MB.
#include <gmock/gmock.h>

#include <DriverHelpers/AudioNub.h>
#include <DriverHelpers/AvcCodecDevice.h>
#include <DriverHelpers/InterruptHandler.h>
#include <DriverHelpers/RS422Device.h>
#include <DriverHelpers/VideoInputDevice.h>
#include <DriverHelpers/VideoOutputDevice.h>

#include "BoardServicesFixture.h"

using namespace com_velnor_kdt_DriverHelpers;
using ::testing::ElementsAre;

namespace QuarnheimTest {
namespace {

// Each helper looks its nub up again on every call and gives null if the nub is missing or of
// another class.
class BoardResourceTest : public BoardServicesTest {
protected:
    com_velnor_kdt_VideoOutputDevice* videoOutput()
    {
        return OSDynamicCast(com_velnor_kdt_VideoOutputDevice, nub("com_velnor_kdt_HL40VideoOutputDevice"));
    }
    com_velnor_kdt_VideoInputDevice* videoInput()
    {
        return OSDynamicCast(com_velnor_kdt_VideoInputDevice, nub("com_velnor_kdt_HL40VideoInputDevice"));
    }
    com_velnor_kdt_AudioNub* audio()
    {
        return OSDynamicCast(com_velnor_kdt_AudioNub, nub("com_velnor_kdt_HL40AudioNub"));
    }
    TimecodeData timecodes()
    {
        // Starts zeroed, so a field that getData leaves alone reads as 0 and not as stack
        // contents.
        TimecodeData data{};
        onWorkLoop([&] { videoInput()->getTimecodeCaptureInteface()->getData(&data); });
        return data;
    }
};

// Playback, capture and the codec share the video token; SDK audio and the audio engines the audio token.
TEST_F(BoardResourceTest, EachTokenRefusesEverySecondTakerOwnerIncluded)
{
    ExclusiveAccessInterface* video = videoOutput()->getExclusiveAccessInterface();
    ExclusiveAccessInterface* audioToken = videoOutput()->getAudioExclusiveAccessInterface();
    ASSERT_NE(video, nullptr);
    ASSERT_NE(audioToken, nullptr);
    EXPECT_NE(video, audioToken);
    EXPECT_EQ(videoInput()->getExclusiveAccessInterface(), video);
    EXPECT_EQ(audio()->getExclusiveAccessInterface(), audioToken);

    // Only the addresses of these two matter: they identify the owners, and their values are never
    // used.
    int playback = 0;
    int capture = 0;
    EXPECT_TRUE(video->take(&playback));
    EXPECT_FALSE(videoInput()->getExclusiveAccessInterface()->take(&capture));
    // A token is not counted: the owner itself is refused a second take, so one release is enough
    // to free it.
    EXPECT_FALSE(video->take(&playback));
    EXPECT_FALSE(video->take(nullptr));
    EXPECT_TRUE(audioToken->take(&playback));  // the other token is apart
    EXPECT_FALSE(audio()->getExclusiveAccessInterface()->take(&capture));
    // Only the current owner can release. The refused attempt leaves the token with playback,
    // whose own release then succeeds.
    EXPECT_FALSE(video->release(&capture));
    EXPECT_TRUE(video->release(&playback));
    EXPECT_TRUE(videoInput()->getExclusiveAccessInterface()->take(&capture));
    EXPECT_TRUE(audioToken->release(&playback));
    EXPECT_TRUE(video->release(&capture));
}

TEST_F(BoardResourceTest, TimecodesOfTheInputFrame)
{
    box().setTimecodes(Emulator::TimecodeWords{0x01020304, 0x05060708}, Emulator::TimecodeWords{0x00123456, 0x9});
    TimecodeData data = timecodes();
    EXPECT_EQ(data.isTimecode0Valid, 1);
    // The first word of each pair becomes the low 32 bits and the second the high 32 bits, so
    // 0x01020304 and 0x05060708 join to 0x0506070801020304.
    EXPECT_EQ(data.timecode0, 0x0506070801020304u);
    EXPECT_EQ(data.isTimecode1Valid, 1);
    EXPECT_EQ(data.timecode1, 0x0000000900123456u);
    EXPECT_EQ(data.isTimecode2Valid, 0);

    // With the first timecode absent the second must still be reported, and the first must read 0
    // rather than its value from the previous frame.
    box().setTimecodes(std::nullopt, Emulator::TimecodeWords{0x00000001, 0});
    data = timecodes();
    EXPECT_EQ(data.isTimecode0Valid, 0);
    EXPECT_EQ(data.timecode0, 0u);
    EXPECT_EQ(data.isTimecode1Valid, 1);
    EXPECT_EQ(data.timecode1, 1u);
}

TEST_F(BoardResourceTest, RemovedBoardReportsNoTimecode)
{
    // The box holds valid timecodes before it is removed, so the zeros below come from the
    // removal. Registers of a device gone from the bus read as all ones, and these must not pass
    // for a timecode.
    box().setTimecodes(Emulator::TimecodeWords{1, 2}, Emulator::TimecodeWords{3, 4});
    box().setFaults({.removed = true});
    const TimecodeData data = timecodes();
    EXPECT_EQ(data.isTimecode0Valid, 0);
    EXPECT_EQ(data.isTimecode1Valid, 0);
    EXPECT_EQ(data.timecode0, 0u);
    EXPECT_EQ(data.timecode1, 0u);
    box().setFaults({});
}

// A driver outside the package talks through the port's registers and hears its interrupt.
TEST_F(BoardResourceTest, RS422PortSendsAndReceivesWithItsInterrupt)
{
    auto* device = OSDynamicCast(com_velnor_kdt_RS422Device, nub("com_velnor_kdt_HL40RS422Device"));
    ASSERT_NE(device, nullptr);
    RS422Interface* port = device->getRS422InterfacePointer();
    ASSERT_NE(port, nullptr);

    struct Receiver : InterruptHandler {
        explicit Receiver(RS422Interface* port) : port(port) {}
        void handleSecondaryInterrupt(const InterruptDispatcher*) override
        {
            // Bit 0 of register 5 stays set while received bytes are waiting and each read of
            // register 0 takes one. Looping until it clears empties the port even if one interrupt
            // stands for several bytes.
            while (port->readUartRegister(5) & 0x01) {
                received.push_back(port->readUartRegister(0));
            }
        }
        RS422Interface* port;
        std::vector<uint8_t> received;
    } receiver(port);
    port->registerInterruptCallback(&receiver, kInterruptTypeSecondary);
    onWorkLoop([&] {
        port->writeUartRegister(3, 0x03);  // 8 bits, no parity
        port->writeUartRegister(1, 0x01);  // interrupt on received data
        port->writeUartRegister(0, 'H');
        port->writeUartRegister(0, 'L');
    });
    EXPECT_THAT(box().takeRs422Sent(), ElementsAre('H', 'L'));
    box().receiveRs422({0x40, 0x41});
    // Virtual time moves only during this sleep, which gives the two bytes time to arrive and
    // raise their interrupt.
    sleepMS(10);
    // The receiver is a local, so it has to be unregistered before the test returns. Doing so on
    // the work loop keeps the removal from running alongside the handler.
    onWorkLoop([&] { port->unregisterInterruptCallback(&receiver, kInterruptTypeSecondary); });
    EXPECT_THAT(receiver.received, ElementsAre(0x40, 0x41))
        << "interrupt line " << box().interruptLine() << ", status " << std::hex << box().interruptStatus();
    // Register 9 is outside the UART's register set, and reading it gives 0xFF.
    EXPECT_EQ(port->readUartRegister(9), 0xFF);
}

TEST_F(BoardResourceTest, MemoryMapOfA64MBBoard)
{
    MemoryManagerInterface* map = videoOutput()->getMemoryManagerInterface();
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(videoInput()->getMemoryManagerInterface(), map);
    EXPECT_EQ(audio()->getMemoryManagerInterfacePointer(), map);
    EXPECT_EQ(map->getHDVideoBufferCount(), 8u);
    // Indices run from 0 to the count less one. An index equal to the count gives all ones,
    // meaning no such buffer.
    EXPECT_EQ(map->getHDVideoBuffer(8), 0xFFFFFFFFu);
    EXPECT_EQ(map->getMainVideoBuffer(2), 54604800u);
    EXPECT_EQ(map->getAudioCaptureBuffer(9), 67025408u);
    EXPECT_EQ(map->getCodecVideoBufferCount(), 0u);
    // With a count of 0 even the first index is out of range.
    EXPECT_EQ(map->getCodecVideoBuffer(0), 0xFFFFFFFFu);
    EXPECT_EQ(map->getNandFlashEmulatorBuffer(), 0xFFFFFFFFu);
    // The last buffer ends inside the board's memory.
    EXPECT_LE(uint64_t{map->getAudioCaptureBuffer(9)} + map->getAudioCaptureBufferSize(), box().boardMemorySize());
}

// Repeats the memory map checks on the codec box, which has twice the memory.
class LargeBoardTest : public BoardResourceTest {
protected:
    std::string boxes() const override { return "codec"; }
};

TEST_F(LargeBoardTest, MemoryMapOfA128MBBoard)
{
    MemoryManagerInterface* map = videoOutput()->getMemoryManagerInterface();
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->getHDVideoBufferCount(), 10u);
    // The two HD buffers beyond the eight of the smaller board lie next to each other, 5529600
    // bytes apart.
    EXPECT_EQ(map->getHDVideoBuffer(8), 112677376u);
    EXPECT_EQ(map->getHDVideoBuffer(9), 118206976u);
    EXPECT_EQ(map->getHDVideoBuffer(10), 0xFFFFFFFFu);
    EXPECT_EQ(map->getCodecVideoBufferCount(), 4u);
    EXPECT_EQ(map->getCodecScaledVideoBufferCount(), 3u);
    EXPECT_EQ(map->getNandFlashEmulatorBuffer(), 0x6F00000u);
    // The emulator's buffer runs exactly to the end of board memory. It starts at 116391936, below
    // HD buffer 9 at 118206976, so those two share memory.
    EXPECT_EQ(uint64_t{map->getNandFlashEmulatorBuffer()} + map->getNandFlashEmulatorSize(), box().boardMemorySize());
    EXPECT_LE(uint64_t{map->getHDVideoBuffer(9)} + map->getHDVideoBufferSize(), box().boardMemorySize());
}

}  // namespace
}  // namespace QuarnheimTest
