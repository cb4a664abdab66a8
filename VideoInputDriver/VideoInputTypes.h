// The video input driver's own records and sizes, beside the user client's published contract.
#pragma once

#include <stdint.h>

#include <VideoInputDriver/VideoInputUserClientTypes.h>

// The QuickTime rectangle of selectors 3 and 4; a program reads it as its own QuickTime `Rect`.
struct Rect {
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
};

static_assert(sizeof(Rect) == 8);

constexpr uint32_t kVideoInputHostBufferCount = 30;
constexpr uint32_t kVideoInputLocalSurfaceCount = 5;
