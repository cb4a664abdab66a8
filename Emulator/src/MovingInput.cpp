// A moving input picture with its frame number drawn in, and the matching timecode words.
#include "Emulator/MovingInput.h"

#include <utility>

namespace Emulator {

namespace {

constexpr int kBits = 32;
constexpr Colour kGrey{502, 512, 512};

}  // namespace

MovingInput::MovingInput(int width, int height) : m_width(width), m_height(height) {}

PictureSource MovingInput::source() const
{
    // The box asks for a frame's picture once a field: the newest is kept so that it is drawn once, and the one
    // before is drawn over once the box let it go, so that a long input allocates no picture a frame.
    struct Frames {
        uint64_t frame = 0;
        std::shared_ptr<Picture> newest;
        std::shared_ptr<Picture> previous;
    };
    MovingInput input = *this;
    auto frames = std::make_shared<Frames>();
    return [input, frames](uint64_t frame) -> std::shared_ptr<const Picture> {
        if (!frames->newest || frames->frame != frame) {
            std::shared_ptr<Picture> next = frames->previous.use_count() == 1
                                                ? std::move(frames->previous)
                                                : std::make_shared<Picture>(input.m_width, input.m_height);
            input.draw(frame, *next);
            frames->previous = std::exchange(frames->newest, std::move(next));
            frames->frame = frame;
        }
        return frames->newest;
    };
}

Picture MovingInput::picture(uint64_t frame) const
{
    Picture picture(m_width, m_height);
    draw(frame, picture);
    return picture;
}

void MovingInput::draw(uint64_t frame, Picture& picture) const
{
    const int band = m_height / 8;
    for (int x = 0; x < m_width; ++x) {
        const int bit = x * kBits / m_width;
        const bool one = (uint32_t(frame) >> (kBits - 1 - bit)) & 1;
        for (int y = 0; y < band; ++y)
            picture.at(x, y) = one ? kWhite : kBlack;
    }
    const int bar = int((frame * 8) % uint64_t(m_width));
    for (int y = band; y < m_height; ++y)
        for (int x = 0; x < m_width; ++x)
            picture.at(x, y) = x >= bar && x < bar + 8 ? kWhite : kGrey;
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

int64_t MovingInput::frameNumber(const uint8_t* lines, int width, int height, int format, size_t pitch)
{
    constexpr int kLines = 16;
    if (height < kLines)
        return -1;
    Picture sample(width, kLines);
    unpackLine(lines + size_t(height / kLines) * pitch, width, format, &sample.at(0, 1));
    return frameNumber(sample);
}

TimecodeWords MovingInput::timecode(uint64_t frame, int framesPerSecond, bool dropFrame)
{
    const uint64_t rate = uint64_t(framesPerSecond);
    uint64_t shown = frame;
    if (dropFrame) {
        // Numbers skipped a minute, and the frames in ten minutes, at 30 or 60 a second.
        const uint64_t skipped = rate / 15, perTenMinutes = rate * 600 - 9 * skipped, perMinute = rate * 60 - skipped;
        const uint64_t tens = frame / perTenMinutes, rest = frame % perTenMinutes;
        shown = frame + 9 * skipped * tens + (rest > skipped ? skipped * ((rest - skipped) / perMinute) : 0);
    }
    const uint64_t seconds = shown / rate;
    const auto field = [](uint32_t value, int unitsAt, int tensAt) {
        return (value % 10) << unitsAt | (value / 10) << tensAt;
    };
    const bool pairs = rate > 30;
    const uint32_t frames = uint32_t(shown % rate);
    const uint32_t word = field(pairs ? frames / 2 : frames, 0, 4) | (pairs && frames % 2 ? kSecondOfPair : 0) |
                          field(uint32_t(seconds % 60), 6, 10) | field(uint32_t(seconds / 60 % 60), 13, 17) |
                          field(uint32_t(seconds / 3600 % 24), 20, 24);
    return {word, uint32_t(frame)};
}

}  // namespace Emulator
