// The HDMI output's three 1024-entry colour lookup tables, loaded one entry at a time through ports 179 (red),
// 180 (green) and 181 (blue), and the lookup bypass in register 179 bit 29.
#pragma once

#include "RegisterBlock.h"

#include "Emulator/Connectors.h"
#include "Emulator/Signals.h"

#include <array>
#include <cstdint>
#include <vector>

namespace Emulator {

class RgbLookup : public RegisterHandler {
public:
    static constexpr size_t kEntries = 1024;

    explicit RgbLookup(RegisterBlock& registers);

    // Power-up: every entry 0. The bypass bit is the register's own and comes back with the register file.
    void reset();
    std::vector<uint16_t> table(LookupColour colour) const;
    bool bypassed() const;
    // The frame's picture as the HDMI connector sends it: RGB, then each colour through its table unless bypassed.
    HdmiPicture hdmiPicture(const OutputFrame& frame) const;

    void registerWritten(int reg, uint32_t value) override;

private:
    RegisterBlock& m_registers;
    std::array<std::array<uint16_t, kEntries>, 3> m_tables{};
};

}  // namespace Emulator
