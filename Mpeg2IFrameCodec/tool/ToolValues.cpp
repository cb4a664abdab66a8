// Parsing of sizes, frame rates and bounded numbers for the mpeg2i commands.
#include "ToolValues.h"

#include <cstdlib>

namespace mpeg2i {

// Turns option text into checked numbers, giving nullopt for whatever does not fit instead of a
// partial value. ParseSize relies on ParseUnsigned for both halves, while ParseFrameRate matches
// whole strings.
std::optional<uint32_t> ParseUnsigned(const std::string& text, uint64_t lowest, uint64_t highest)
{
    // Digits only, so signs, spaces and "0x" fail; at most 18 of them stay below 2^64, so strtoull
    // cannot overflow.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 18)
        return std::nullopt;
    uint64_t value = std::strtoull(text.c_str(), nullptr, 10);
    if (value < lowest || value > highest)
        return std::nullopt;
    // `highest` has to fit in 32 bits for this cast to keep the value.
    return static_cast<uint32_t>(value);
}

std::optional<FrameSize> ParseSize(const std::string& text)
{
    size_t cross = text.find('x');
    if (cross == std::string::npos)
        return std::nullopt;
    // "1920x1080" splits at index 4; a second 'x' lands in the height and fails its digit check.
    auto width = ParseUnsigned(text.substr(0, cross), 1, 8192);
    auto height = ParseUnsigned(text.substr(cross + 1), 1, 8192);
    if (!width || !height)
        return std::nullopt;
    return FrameSize{*width, *height};
}

std::optional<uint32_t> ParseFrameRate(const std::string& text)
{
    struct Rate {
        const char* text;
        uint32_t code;
    };
    static const Rate rates[] = {{"24/1", 1}, {"24000/1001", 2}, {"25/1", 3}, {"30/1", 4},
                                 {"30000/1001", 5}, {"50/1", 6}, {"60/1", 7}, {"60000/1001", 8}};
    // "25" becomes "25/1" and matches code 3; the match is textual, so "50/2" is refused.
    std::string normalized = text.find('/') == std::string::npos ? text + "/1" : text;
    for (const Rate& rate : rates) {
        if (normalized == rate.text)
            return rate.code;
    }
    return std::nullopt;
}

} // namespace mpeg2i
