// A four-character code as its bytes lie in memory, printable as text.
#pragma once

#include <cstdint>
#include <ostream>

#include "VlnNullOutputStream.h"

struct VlnFourCC {
    char bytes[4];

    // The four bytes, not NUL-terminated.
    operator const char*() const { return bytes; }
};

// Byte 3 first, so a 32-bit code stored little-endian prints in its written order.
std::ostream& operator<<(std::ostream& stream, const VlnFourCC& code);
VlnNullOutputStream& operator<<(VlnNullOutputStream& stream, const VlnFourCC& code);
