// A moving input picture with its frame number drawn in, and the matching timecode words.
#include "Emulator/MovingInput.h"

namespace Emulator {

namespace {

constexpr int kBits = 32;
constexpr Colour kGrey{502, 512, 512};

uint32_t bcd(uint32_t value)
{
    return (value / 10) << 4 | value % 10;
}

}  // namespace

MovingInput::MovingInput(int width, int height) : m_width(width), m_height(height) {}

PictureSource MovingInput::source() const
{
    MovingInput input = *this;
    return [input](uint64_t frame) { return std::make_shared<const Picture>(input.picture(frame)); };
}

Picture MovingInput::picture(uint64_t frame) const
{
    Picture picture(m_width, m_height, kGrey);
    const int band = m_height / 8;
    for (int x = 0; x < m_width; ++x) {
        const int bit = x * kBits / m_width;
        const bool one = (uint32_t(frame) >> (kBits - 1 - bit)) & 1;
        for (int y = 0; y < band; ++y)
            picture.at(x, y) = one ? kWhite : kBlack;
    }
    const int bar = int((frame * 8) % uint64_t(m_width));
    for (int x = bar; x < bar + 8 && x < m_width; ++x)
        for (int y = band; y < m_height; ++y)
            picture.at(x, y) = kWhite;
    return picture;
}

int64_t MovingInput::frameNumber(const Picture& picture)
{
    if (picture.width() < kBits || picture.height() < 8)
        return -1;
    const int y = picture.height() / 16;
    uint32_t number = 0;
    for (int bit = 0; bit < kBits; ++bit) {
        const int x = (2 * bit + 1) * picture.width() / (2 * kBits);
        const uint16_t luma = picture.at(x, y).y;
        if (luma > 200 && luma < 800)
            return -1;
        number = number << 1 | (luma >= 800 ? 1 : 0);
    }
    return number;
}

TimecodeWords MovingInput::timecode(uint64_t frame, int framesPerSecond)
{
    const uint64_t seconds = frame / uint64_t(framesPerSecond);
    const uint32_t frames = uint32_t(frame % uint64_t(framesPerSecond));
    const uint32_t word = bcd(uint32_t(seconds / 3600 % 24)) << 24 | bcd(uint32_t(seconds / 60 % 60)) << 16 |
                          bcd(uint32_t(seconds % 60)) << 8 | bcd(frames);
    return {word, uint32_t(frame)};
}

}  // namespace Emulator
