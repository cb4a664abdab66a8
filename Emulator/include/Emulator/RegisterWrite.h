// A register write that a chip model recorded, for tests to look at.
#pragma once

#include <cstdint>

namespace Emulator {

struct RegisterWrite {
    uint8_t reg;
    uint8_t value;
    bool operator==(const RegisterWrite&) const = default;
};

}  // namespace Emulator
