// The two firmware images the updater carries, made at build time (tools/MakeFirmwareImages.cpp). Each is
// stored as a 16-byte prefix (its size, 32-bit little-endian, then 12 zero bytes) followed by its bytes.
#pragma once

#include <cstdint>

extern "C" {
extern const uint32_t uiDravoArraySize;
extern const uint8_t g_abyDravo[];
extern const uint32_t uiOrvidArraySize;
extern const uint8_t g_abyOrvid[];
}

// Every carried image has this size, its version tag first and its sync pattern first at kImageSyncOffset.
constexpr uint32_t kBuiltInImageSize = 1464897;
constexpr uint32_t kImageSyncOffset = 139;
constexpr int kImageTagLength = 9;
