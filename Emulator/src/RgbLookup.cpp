// Colour lookup ports: a word with the strobe (bit 20) stores bits 19-10 at the entry that bits 9-0 name.
#include "RgbLookup.h"

namespace Emulator {

namespace {

constexpr uint32_t kStrobe = 1u << 20;
constexpr uint32_t kBypass = 1u << 29;
constexpr int kValueShift = 10;
constexpr uint32_t kTenBits = 0x3FF;

}  // namespace

RgbLookup::RgbLookup(RegisterBlock& registers) : m_registers(registers)
{
    for (int reg = Reg::RedLookup; reg <= Reg::BlueLookup; ++reg)
        registers.addHandler(reg, this);
}

void RgbLookup::reset()
{
    for (auto& table : m_tables)
        table.fill(0);
}

std::vector<uint16_t> RgbLookup::table(LookupColour colour) const
{
    const auto& entries = m_tables[static_cast<size_t>(colour)];
    return {entries.begin(), entries.end()};
}

bool RgbLookup::bypassed() const
{
    return m_registers.value(Reg::RedLookup) & kBypass;
}

// A word without the strobe (the bypass alone) loads nothing.
void RgbLookup::registerWritten(int reg, uint32_t value)
{
    if (!(value & kStrobe))
        return;
    m_tables[reg - Reg::RedLookup][value & kTenBits] = static_cast<uint16_t>((value >> kValueShift) & kTenBits);
}

}  // namespace Emulator
