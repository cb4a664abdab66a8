// The RS-422 port's UART: eight byte registers in registers 171-178 (the usual 16550 layout) and interrupt
// status bit 9. Bytes a test feeds arrive in its receive FIFO; bytes the host sends are kept for the test.
#pragma once

#include "InterruptBlock.h"
#include "RegisterBlock.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

namespace Emulator {

class Uart : public RegisterHandler {
public:
    static constexpr uint32_t kInterruptBit = 1u << 9;
    static constexpr size_t kFifoDepth = 16;

    Uart(RegisterBlock& registers, InterruptBlock& interrupts);

    // Power-up: empty FIFO, interrupts disabled, nothing sent.
    void reset();
    // Bytes arriving on the line; those that find the receive FIFO full are lost (overrun).
    void receive(const std::vector<uint8_t>& bytes);
    // What the host sent since the last call.
    std::vector<uint8_t> takeSent();

    uint32_t readRegister(int reg, uint32_t stored) override;
    void registerWritten(int reg, uint32_t value) override;

private:
    enum Index { Data, InterruptEnable, InterruptId, LineControl, ModemControl, LineStatus, ModemStatus, Scratch };

    bool divisorLatch() const { return m_lineControl & 0x80; }
    uint8_t interruptId() const;
    uint8_t read(int index);
    void write(int index, uint8_t value);
    // The UART's interrupt output is edge-triggered into the status register: a rising edge latches bit 9.
    void updateInterrupt();

    InterruptBlock& m_interrupts;
    std::deque<uint8_t> m_received;
    std::vector<uint8_t> m_sent;
    uint8_t m_interruptEnable = 0;
    uint8_t m_lineControl = 0;
    uint8_t m_modemControl = 0;
    uint8_t m_scratch = 0;
    uint8_t m_divisor[2] = {0, 0};
    bool m_fifoEnabled = false;
    bool m_overrun = false;
    bool m_transmitterEmptyPending = false;
    bool m_interruptLevel = false;
};

}  // namespace Emulator
