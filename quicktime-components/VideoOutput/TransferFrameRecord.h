// The transfer codec's record of one frame, kept by the base decompressor from BeginBand to EndBand: the frame as
// the driver identifies it, then the frame's time (all 64 bits of its value, and the whole time base pointer).
#pragma once

#include <QuickTime/QuickTime.h>

#include <VideoOutputDriver/VideoOutputUserClientTypes.h>

#include <cstddef>

struct TransferFrameRecord {
    VideoBuffer buffer;
    int64_t timeValue;
    int32_t timeScale;
    int32_t duration;
    TimeBase timeBase;  // null when the frame is not on a time base
};

static_assert(sizeof(TransferFrameRecord) == 56);
static_assert(offsetof(TransferFrameRecord, timeValue) == 32 && offsetof(TransferFrameRecord, timeScale) == 40);
static_assert(offsetof(TransferFrameRecord, duration) == 44 && offsetof(TransferFrameRecord, timeBase) == 48);
