// UART registers of the RS-422 port: receive FIFO, transmit, line status and interrupt identification.
#include "Uart.h"

namespace Emulator {

namespace {

constexpr uint8_t kReceivedData = 0x01, kTransmitterEmpty = 0x02, kLineStatus = 0x04;  // interrupt enable bits
// Bit 0 is clear in each pending identification and set only when there is none.
constexpr uint8_t kNoInterrupt = 0x01, kIdLineStatus = 0x06, kIdReceived = 0x04, kIdTransmitter = 0x02;
constexpr uint8_t kDataReady = 0x01, kOverrunError = 0x02, kHoldingEmpty = 0x20, kTransmitterIdle = 0x40;

}  // namespace

Uart::Uart(RegisterBlock& registers, InterruptBlock& interrupts) : m_interrupts(interrupts)
{
    // The eight registers are consecutive, and the offset from the first is the index that read()
    // and write() switch on.
    for (int reg = Reg::UartFirst; reg < Reg::UartFirst + 8; ++reg)
        registers.addHandler(reg, this);
}

void Uart::reset()
{
    m_received.clear();
    m_sent.clear();
    m_interruptEnable = m_lineControl = m_modemControl = m_scratch = 0;
    m_divisor[0] = m_divisor[1] = 0;
    m_fifoEnabled = m_overrun = m_transmitterEmptyPending = m_interruptLevel = false;
}

void Uart::receive(const std::vector<uint8_t>& bytes)
{
    for (uint8_t byte : bytes) {
        // When the queue is full the new byte is lost and the older ones stay. The overrun mark
        // lasts until the line status is read.
        if (m_received.size() == kFifoDepth)
            m_overrun = true;
        else
            m_received.push_back(byte);
    }
    // Updating once after the whole batch raises the interrupt at most once for it.
    updateInterrupt();
}

std::vector<uint8_t> Uart::takeSent()
{
    // The exchange leaves the list empty, so each sent byte is handed over once.
    return std::exchange(m_sent, {});
}

uint8_t Uart::interruptId() const
{
    // The order of these tests is the priority: an overrun hides received data, which hides the
    // transmitter.
    if (m_overrun && (m_interruptEnable & kLineStatus))
        return kIdLineStatus;
    if (!m_received.empty() && (m_interruptEnable & kReceivedData))
        return kIdReceived;
    if (m_transmitterEmptyPending && (m_interruptEnable & kTransmitterEmpty))
        return kIdTransmitter;
    return kNoInterrupt;
}

uint8_t Uart::read(int index)
{
    switch (index) {
    case Data: {
        if (divisorLatch())
            return m_divisor[0];
        // An empty queue reads like a received zero byte; only the data ready bit in the line
        // status tells them apart.
        if (m_received.empty())
            return 0;
        uint8_t byte = m_received.front();
        m_received.pop_front();
        return byte;
    }
    case InterruptEnable:
        return divisorLatch() ? m_divisor[1] : m_interruptEnable;
    case InterruptId: {
        // A transmitter interrupt hidden behind a higher one is not acknowledged and shows up in a
        // later read.
        uint8_t id = interruptId();
        // Reading the identification acknowledges a transmitter-empty interrupt.
        if (id == kIdTransmitter)
            m_transmitterEmptyPending = false;
        return uint8_t(id | (m_fifoEnabled ? 0xC0 : 0));
    }
    case LineControl:
        return m_lineControl;
    case ModemControl:
        return m_modemControl;
    case LineStatus: {
        // The status is taken before the overrun is cleared, so the overrun is reported exactly
        // once.
        uint8_t status = uint8_t((m_received.empty() ? 0 : kDataReady) | (m_overrun ? kOverrunError : 0) |
                                 kHoldingEmpty | kTransmitterIdle);
        m_overrun = false;
        return status;
    }
    case ModemStatus:
        return 0;
    default:
        return m_scratch;
    }
}

void Uart::write(int index, uint8_t value)
{
    switch (index) {
    case Data:
        if (divisorLatch()) {
            m_divisor[0] = value;
        } else {
            // The line takes the byte at once, so the holding register is empty again.
            m_sent.push_back(value);
            m_transmitterEmptyPending = true;
        }
        break;
    case InterruptEnable:
        if (divisorLatch()) {
            m_divisor[1] = value;
        } else {
            // Enabling the transmitter interrupt while the holding register is empty raises it.
            if ((value & ~m_interruptEnable) & kTransmitterEmpty)
                m_transmitterEmptyPending = true;
            // This must come after the comparison with the old enable bits, or a newly set
            // transmitter bit would go unnoticed.
            m_interruptEnable = value & 0x0F;
        }
        break;
    case InterruptId:
        m_fifoEnabled = value & 1;
        // Emptying the queue leaves a recorded overrun in place.
        if (value & 2)
            m_received.clear();
        break;
    case LineControl:
        m_lineControl = value;
        break;
    case ModemControl:
        m_modemControl = value & 0x1F;
        break;
    case Scratch:
        m_scratch = value;
        break;
    default:  // the status registers take no writes
        break;
    }
}

void Uart::updateInterrupt()
{
    // Only the step from no cause to some cause raises the interrupt. With two bytes queued,
    // reading one keeps the level up and raises nothing new, so a handler must go on until no
    // interrupt is identified.
    bool level = interruptId() != kNoInterrupt;
    if (level && !m_interruptLevel)
        m_interrupts.raise(kInterruptBit);
    m_interruptLevel = level;
}

uint32_t Uart::readRegister(int reg, uint32_t stored)
{
    uint8_t value = read(reg - Reg::UartFirst);
    // Reads can take a byte, clear an overrun or acknowledge the transmitter, so the level is
    // worked out again afterwards.
    updateInterrupt();
    return value;
}

void Uart::registerWritten(int reg, uint32_t value)
{
    // Only the low eight bits of the register value reach the UART.
    write(reg - Reg::UartFirst, uint8_t(value));
    updateInterrupt();
}

}  // namespace Emulator
