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

// A standard-definition raster is 720 pixels wide at most; its colours use the BT.601 matrix.
HdmiPicture RgbLookup::hdmiPicture(const OutputFrame& frame) const
{
    HdmiPicture out;
    out.standard = frame.standard;
    out.width = frame.width;
    out.lines = frame.lines;
    out.field = frame.field;
    const bool highDefinition = frame.width > 720;
    const bool lookup = !bypassed();
    const Picture picture = frame.toPicture();
    out.pixels.reserve(size_t(frame.width) * frame.lines);
    for (int line = 0; line < frame.lines; ++line) {
        for (int x = 0; x < frame.width; ++x) {
            Rgb10 rgb = toRgb10(picture.at(x, line), highDefinition);
            if (lookup)
                rgb = {m_tables[0][rgb.r], m_tables[1][rgb.g], m_tables[2][rgb.b]};
            out.pixels.push_back(rgb);
        }
    }
    return out;
}

// A word without the strobe (the bypass alone) loads nothing.
void RgbLookup::registerWritten(int reg, uint32_t value)
{
    if (!(value & kStrobe))
        return;
    m_tables[reg - Reg::RedLookup][value & kTenBits] = static_cast<uint16_t>((value >> kValueShift) & kTenBits);
}

}  // namespace Emulator
