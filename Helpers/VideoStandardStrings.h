// Names, sizes and frame rates of the kernel's video standards and the names of its pixel formats, by enum value.
#pragma once

#include <cstdint>

constexpr int kVideoStandardTableSize = 40;  // 39 standards and a terminating entry
constexpr int kVideoStandardCount = 39;
constexpr int kVideoFormatCount = 5;

extern "C" {
extern const char* const g_videoStandardToStringLookup[kVideoStandardTableSize];
extern const uint32_t g_widthLookUp[kVideoStandardTableSize];
extern const uint32_t g_heightLookUp[kVideoStandardTableSize];
extern const double g_refreshRateLookUp[kVideoStandardCount];
extern const char* const g_videoFormatToStringLookup[kVideoFormatCount];
}
