// The timecode words and the RS-422 port's UART, as the board driver and a client of the port see them.
#include "BoxHost.h"

#include <gtest/gtest.h>

namespace EmulatorTest {
namespace {

constexpr uint32_t kUartBit = 1u << 9;
// Values are register indexes, which uart() and setUart() multiply by 4 to get the byte offset.
enum UartRegister { Data, InterruptEnable, InterruptId, LineControl, ModemControl, LineStatus, ModemStatus, Scratch };

class PortTest : public ::testing::Test {
protected:
    void SetUp() override { useVirtualTime(); }
    uint32_t uart(int reg) { return host.read(Offset::Uart + 4 * reg); }
    void setUart(int reg, uint8_t value) { host.write(Offset::Uart + 4 * reg, value); }
    // Acknowledges the bit after reading it, so each call tells whether the UART has interrupted
    // since the previous one.
    bool uartInterrupt()
    {
        bool raised = host.read(Offset::InterruptStatus) & kUartBit;
        host.write(Offset::InterruptAcknowledge, kUartBit);
        return raised;
    }

    // Must stay ahead of host: members are built in declaration order, and host is initialised
    // from *box.
    AttachedBox box;
    Host host{*box};
};

TEST_F(PortTest, TimecodeWordsAndStatusFollowWhatTheInputCarries)
{
    EXPECT_EQ(host.read(Offset::TimecodeStatus), 0u);
    box->setTimecodes(Emulator::TimecodeWords{0x01020304, 0x05060708}, std::nullopt);
    EXPECT_EQ(host.read(Offset::TimecodeStatus), 1u);
    EXPECT_EQ(host.read(Offset::Timecode1), 0x01020304u);
    EXPECT_EQ(host.read(Offset::Timecode1 + 4), 0x05060708u);
    // Each call replaces both inputs' words: the first input now carries none, so its status bit
    // drops and its words read 0.
    box->setTimecodes(std::nullopt, Emulator::TimecodeWords{0xA, 0xB});
    EXPECT_EQ(host.read(Offset::TimecodeStatus), 2u);
    EXPECT_EQ(host.read(Offset::Timecode1), 0u);
    EXPECT_EQ(host.read(Offset::Timecode2), 0xAu);
    EXPECT_EQ(host.read(Offset::Timecode2 + 4), 0xBu);
    // Read-only for the host; kept across a reset of the FPGA.
    host.write(Offset::Timecode2, 0);
    box->setPowered(false);
    box->setPowered(true);
    EXPECT_EQ(host.read(Offset::Timecode2), 0xAu);
}

TEST_F(PortTest, ReceivedBytesInterruptOnceAndReadBackInOrder)
{
    setUart(InterruptEnable, 0x01);
    // Identification 0x01 means nothing is pending; 0x04 below means received data is waiting.
    EXPECT_EQ(uart(InterruptId), 0x01u);
    box->receiveRs422({'a', 'b', 'c'});
    EXPECT_TRUE(uartInterrupt());
    box->receiveRs422({'d'});
    EXPECT_FALSE(uartInterrupt());  // the UART's interrupt was already up: no new edge
    EXPECT_EQ(uart(InterruptId), 0x04u);
    std::string read;
    // Draining the FIFO takes the UART's interrupt down, which is what lets the next byte, 'e',
    // raise a new edge.
    while (uart(LineStatus) & 1)
        read += char(uart(Data));
    EXPECT_EQ(read, "abcd");
    EXPECT_EQ(uart(InterruptId), 0x01u);
    box->receiveRs422({'e'});
    EXPECT_TRUE(uartInterrupt());
}

TEST_F(PortTest, ABurstBeyondTheFifoOverruns)
{
    std::vector<uint8_t> burst(20);
    for (size_t i = 0; i < burst.size(); ++i)
        burst[i] = uint8_t(i);
    // The FIFO holds 16 bytes: 0 to 15 are kept and read back below, while 16 to 19 are lost and
    // set the overrun bit.
    box->receiveRs422(burst);
    EXPECT_EQ(uart(LineStatus) & 0x03, 0x03u);  // data ready, overrun; reading clears the overrun
    EXPECT_EQ(uart(LineStatus) & 0x03, 0x01u);
    for (uint32_t i = 0; i < 16; ++i)
        EXPECT_EQ(uart(Data), i);
    EXPECT_EQ(uart(LineStatus) & 0x01, 0u);
}

TEST_F(PortTest, SentBytesReachTheLineAndTheEmptyTransmitterInterrupts)
{
    setUart(InterruptEnable, 0x02);
    // The transmitter is already empty, so enabling its interrupt raises it at once, before a byte
    // is sent.
    EXPECT_TRUE(uartInterrupt());
    EXPECT_EQ(uart(InterruptId), 0x02u);
    EXPECT_EQ(uart(InterruptId), 0x01u);  // reading the identification acknowledged it
    setUart(Data, 'x');
    setUart(Data, 'y');
    EXPECT_TRUE(uartInterrupt());
    EXPECT_EQ(box->takeRs422Sent(), (std::vector<uint8_t>{'x', 'y'}));
    // Bits 5 and 6: the holding register and the transmitter are both empty.
    EXPECT_EQ(uart(LineStatus) & 0x60, 0x60u);
}

TEST_F(PortTest, DivisorLatchAndScratchKeepTheirBytes)
{
    // Bit 7 of the line control turns the first two registers into the divisor latch, so the 0x0C
    // written next is a divisor byte and must not go out on the line.
    setUart(LineControl, 0x83);
    setUart(Data, 0x0C);
    setUart(InterruptEnable, 0x00);
    setUart(LineControl, 0x03);
    setUart(Scratch, 0x5A);
    EXPECT_TRUE(box->takeRs422Sent().empty());
    EXPECT_EQ(uart(Scratch), 0x5Au);
    // With bit 7 set again, the same two registers show the latch instead of received data and the
    // interrupt enable.
    setUart(LineControl, 0x83);
    EXPECT_EQ(uart(Data), 0x0Cu);
    EXPECT_EQ(uart(InterruptEnable), 0x00u);
    EXPECT_EQ(host.read(Offset::Uart + 4 * LineControl), 0x83u);
}

}  // namespace
}  // namespace EmulatorTest
