// The FPGA's interrupt block: status bits set by the engines, the enable mask, acknowledge, and the line level.
#pragma once

#include "RegisterBlock.h"

#include <cstdint>
#include <vector>

namespace Emulator {

// An engine whose status bits are worked out when the status is read (the clock tick) instead of being latched
// by a call at the moment of the event.
class InterruptSource {
public:
    virtual ~InterruptSource() = default;
    virtual uint32_t pendingBits() = 0;
    virtual void acknowledge(uint32_t bits) = 0;
};

class InterruptBlock : public RegisterHandler {
public:
    explicit InterruptBlock(RegisterBlock& registers);

    void addSource(InterruptSource* source) { m_sources.push_back(source); }
    void reset() { m_latched = 0; }

    // Latched bits stay set until acknowledged; level bits (those register 65 cannot acknowledge, such as the
    // field of the captured frame and overheat) follow the engine through raise and clear.
    void raise(uint32_t bits) { m_latched |= bits; }
    void clear(uint32_t bits) { m_latched &= ~bits; }

    uint32_t status();
    uint32_t enabled() const;
    // The interrupt line is up while status AND enable is not 0.
    bool lineLevel() { return (status() & enabled()) != 0; }

    // True once after an acknowledge that left an enabled cause pending or the line down: the message-signalled
    // line is an edge, so the box must send it again or the driver never hears of that cause.
    bool takeResend()
    {
        bool resend = m_resend;
        m_resend = false;
        return resend;
    }

    uint32_t readRegister(int reg, uint32_t stored) override;
    void registerWritten(int reg, uint32_t value) override;

private:
    RegisterBlock& m_registers;
    std::vector<InterruptSource*> m_sources;
    uint32_t m_latched = 0;
    bool m_resend = false;
};

}  // namespace Emulator
