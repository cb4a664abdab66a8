// Writes QuickTime atoms: big-endian fields, and atoms whose size is filled in when they close.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace QuickTimeLayer {

class AtomWriter {
public:
    // Opens an atom; close it with end (atoms nest).
    void begin(uint32_t type);
    void end();
    void u8(uint8_t value) { m_bytes.push_back(value); }
    void u16(uint16_t value);
    void u32(uint32_t value);
    void u64(uint64_t value);
    void zeros(size_t count) { m_bytes.insert(m_bytes.end(), count, 0); }
    void bytes(const void* data, size_t size);
    // A full atom's version and flags.
    void versionAndFlags(uint8_t version, uint32_t flags)
    {
        u32(static_cast<uint32_t>(version) << 24 | (flags & 0xFFFFFF));
    }
    // The identity matrix of a movie or track header.
    void identityMatrix();
    void pascalString(const std::string& text);

    const std::vector<uint8_t>& data() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
    std::vector<size_t> m_open;
};

}  // namespace QuickTimeLayer
