/*
 * Appends big-endian fields to one growing byte vector, the wider integers splitting down to
 * single bytes, while a stack of start offsets lets nested atoms have their sizes filled in from
 * the innermost outwards.
 */
#include "AtomWriter.h"

#include <algorithm>

using namespace QuickTimeLayer;

void AtomWriter::begin(uint32_t type)
{
    m_open.push_back(m_bytes.size());
    u32(0);
    u32(type);
}

// Needs a matching begin, as it pops the stack unchecked. The size covers the header too, so an
// atom closed straight after begin gets 8.
void AtomWriter::end()
{
    size_t start = m_open.back();
    m_open.pop_back();
    auto size = static_cast<uint32_t>(m_bytes.size() - start);
    for (int i = 0; i < 4; ++i)
        m_bytes[start + static_cast<size_t>(i)] = static_cast<uint8_t>(size >> (24 - 8 * i));
}

void AtomWriter::u16(uint16_t value)
{
    u8(static_cast<uint8_t>(value >> 8));
    u8(static_cast<uint8_t>(value));
}

void AtomWriter::u32(uint32_t value)
{
    u16(static_cast<uint16_t>(value >> 16));
    u16(static_cast<uint16_t>(value));
}

void AtomWriter::u64(uint64_t value)
{
    u32(static_cast<uint32_t>(value >> 32));
    u32(static_cast<uint32_t>(value));
}

void AtomWriter::bytes(const void* data, size_t size)
{
    auto* p = static_cast<const uint8_t*>(data);
    m_bytes.insert(m_bytes.end(), p, p + size);
}

void AtomWriter::identityMatrix()
{
    const uint32_t matrix[9] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000};
    for (uint32_t value : matrix)
        u32(value);
}

void AtomWriter::pascalString(const std::string& text)
{
    size_t length = std::min<size_t>(text.size(), 255);
    u8(static_cast<uint8_t>(length));
    bytes(text.data(), length);
}
