// The timecodes the FPGA captured with the current input frame: registers 119-122 (two words each) and their
// status in register 123 (bit 0 the first present, bit 1 the second).
#pragma once

#include "RegisterBlock.h"

#include "Emulator/Signals.h"

#include <optional>

namespace Emulator {

class TimecodeCapture {
public:
    explicit TimecodeCapture(RegisterBlock& registers) : m_registers(registers) {}

    // What the inputs carry, kept across a reset of the FPGA, which captures it again.
    void set(std::optional<TimecodeWords> first, std::optional<TimecodeWords> second);
    // The timecode the input picture carries, which the second reader reads; the first stays as set.
    void setEmbedded(TimecodeWords second);
    void reset() { publish(); }

private:
    void publish();

    RegisterBlock& m_registers;
    std::optional<TimecodeWords> m_first;
    std::optional<TimecodeWords> m_second;
};

}  // namespace Emulator
