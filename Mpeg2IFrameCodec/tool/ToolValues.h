// Parsing of the values the mpeg2i commands take: sizes, frame rates and bounded numbers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace mpeg2i {

struct FrameSize {
    uint32_t width;
    uint32_t height;
};

std::optional<FrameSize> ParseSize(const std::string& text);               // "1920x1080"
std::optional<uint32_t> ParseUnsigned(const std::string& text, uint64_t lowest, uint64_t highest);
// The library's frame-rate code (1..8) of "NUM/DEN" (24/1, 24000/1001, 25/1, 30/1, 30000/1001, 50/1, 60/1, 60000/1001).
std::optional<uint32_t> ParseFrameRate(const std::string& text);

} // namespace mpeg2i
