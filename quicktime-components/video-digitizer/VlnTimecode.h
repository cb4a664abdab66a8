// Timecodes of captured frames: computed from a frame's time, or read from the box's packed timecode word.
#pragma once

#include <QuickTime/QuickTime.h>

#include <cstdint>

inline int64_t VlnWideValue(const wide& w)
{
    return static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(w.hi)) << 32 | w.lo);
}

inline wide VlnWide(int64_t value)
{
    return wide{static_cast<int32_t>(value >> 32), static_cast<uint32_t>(value)};
}

// Drop-frame kinds of the frame rates: none, 23.98, 29.97 and 59.94 frames per second.
enum VlnDropFrameKind { kNoDropFrame = 0, kDropFrame2398 = 1, kDropFrame2997 = 2, kDropFrame5994 = 3 };

// The timecode of a time in the definition's scale, counted from 01:00:00:00, with drop-frame counting when the
// definition says so; hours wrap at 24 under tc24HourMax.
TimeCodeTime VlnTimeToTimeCode(const TimeRecord& time, const TimeCodeDef& definition, VlnDropFrameKind kind);
// The box's packed BCD word: frame units bits 0-3, tens 4-5; seconds 6-9, 10-12; minutes 13-16, 17-19; hours
// 20-23, 24-25. Above 30 frames a second (`framesPerSecond`) the frame digits count frame pairs and bit 26 marks
// the second frame of a pair.
TimeCodeTime VlnDecodeTimecode(uint32_t word, int framesPerSecond);
