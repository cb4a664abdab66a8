// Big-endian reads and writes of file and atom fields.
#pragma once

#include <cstdint>

namespace QuickTimeLayer {

// Builds and splits integers byte by byte, so neither the host's byte order nor the pointer's
// alignment matters.
inline uint16_t readBig16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
inline uint32_t readBig32(const uint8_t* p)
{
    // Each byte is widened to unsigned before its shift; as a plain int, 0x80 shifted by 24 would
    // reach the sign bit.
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}
inline uint64_t readBig64(const uint8_t* p) { return static_cast<uint64_t>(readBig32(p)) << 32 | readBig32(p + 4); }
inline void writeBig16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
inline void writeBig32(uint8_t* p, uint32_t v)
{
    writeBig16(p, static_cast<uint16_t>(v >> 16));
    writeBig16(p + 2, static_cast<uint16_t>(v));
}

}  // namespace QuickTimeLayer
