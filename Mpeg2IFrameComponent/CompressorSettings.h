// The compressor's settings record: its values at construction, the checks a record from a host passes, the
// frame-rate code and bit rate a session's options give it, and its text.
#pragma once

#include "KvCodecTypes.h"

#include <QuickTime/ToolboxTypes.h>

#include <cstdint>
#include <string>

namespace Mpeg2IFrameComponent {

using com_velnor_kdt_SDK::SKvMpeg2CompressionOptions;

constexpr uint32_t kSdCompressionType = com_velnor_kdt_SDK::kKvFormatMpeg2Sd;
constexpr uint32_t kHdCompressionType = com_velnor_kdt_SDK::kKvFormatMpeg2Hd;
constexpr int kWidestSd = 720;

SKvMpeg2CompressionOptions constructionSettings();

// A record from a host: 32 bytes saying so, scan 1-2, rounding 1-2, DC precision 1-4.
bool acceptable(const SKvMpeg2CompressionOptions& settings);

// The library's frame-rate code for a session's expected frame rate (its integer part).
uint32_t frameRateCodeFor(Fixed expectedFrameRate);

// The bit rate a compression type takes for the bits a second a session asks for.
uint32_t clampedBitRate(uint32_t compressionType, int64_t bitsPerSecond);

std::string settingsText(const SKvMpeg2CompressionOptions& settings);

}  // namespace Mpeg2IFrameComponent
