// Timecodes of captured frames.
#include "VlnTimecode.h"

namespace {

// Frame numbers as a timecode counts them when it skips labels to follow a fractional rate.
int64_t dropFrameCount(int64_t n, int64_t numFrames, VlnDropFrameKind kind)
{
    switch (kind) {
    case kDropFrame2997:
    case kDropFrame5994: {
        // 1800 for both kinds, at 30 or 60 labels a second.
        const int64_t m = (kind == kDropFrame2997 ? 60 : 30) * numFrames;
        const int64_t ten = 10 * m - 18;
        const int64_t r = n % ten;
        n += 18 * (n / ten);
        // The first 1800 frames of a block skip nothing; after that two labels go every 1798
        // frames. At 30 labels a second, frame 1800 becomes 1802, which reads 00:01:00;02 before
        // the starting hour is added.
        if (r >= m)
            n += 2 * ((r - m) / (m - 2)) + 2;
        return n;
    }
    // At 24 labels a second one label is skipped every 1199 frames, which gives 24 * 1199 / 1200 =
    // 23.98.
    case kDropFrame2398: return n + n / (50 * numFrames - 1);
    case kNoDropFrame: return n;
    }
    return n;
}

}  // namespace

TimeCodeTime VlnTimeToTimeCode(const TimeRecord& time, const TimeCodeDef& definition, VlnDropFrameKind kind)
{
    TimeCodeTime result = {};
    const int64_t numFrames = definition.numFrames;
    // Keeps the divisors below positive; such input yields all zeros, not 01:00:00:00.
    if (time.scale <= 0 || definition.frameDuration <= 0 || numFrames <= 0 || VlnWideValue(time.value) < 0)
        return result;
    // The product can exceed 64 bits, hence the wider type. Both divisions round down, so a time
    // inside a frame gets that frame's number.
    int64_t n = static_cast<int64_t>(static_cast<__int128>(VlnWideValue(time.value)) * definition.fTimeScale / time.scale)
        / definition.frameDuration;
    if (definition.flags & tcDropFrame)
        n = dropFrameCount(n, numFrames, kind);
    const int64_t seconds = n / numFrames;
    const int64_t hours = seconds / 3600 + 1;
    result.frames = static_cast<UInt8>(n % numFrames);
    result.seconds = static_cast<UInt8>(seconds % 60);
    result.minutes = static_cast<UInt8>(seconds / 60 % 60);
    result.hours = static_cast<UInt8>((definition.flags & tc24HourMax) ? hours % 24 : hours);
    return result;
}

TimeCodeTime VlnDecodeTimecode(uint32_t word, int framesPerSecond)
{
    auto bits = [word](int first, int count) { return static_cast<UInt8>((word >> first) & ((1u << count) - 1)); };
    TimeCodeTime t;
    t.frames = static_cast<UInt8>(bits(0, 4) + 10 * bits(4, 2));
    // Frame digits 14 with bit 26 set give 2 * 14 + 1 = 29.
    if (framesPerSecond > 30)
        t.frames = static_cast<UInt8>(2 * t.frames + bits(26, 1));
    t.seconds = static_cast<UInt8>(bits(6, 4) + 10 * bits(10, 3));
    t.minutes = static_cast<UInt8>(bits(13, 4) + 10 * bits(17, 3));
    t.hours = static_cast<UInt8>(bits(20, 4) + 10 * bits(24, 2));
    return t;
}
