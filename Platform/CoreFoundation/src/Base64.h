// Base64 as the data elements of XML property lists carry it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace CF {

std::string encodeBase64(const std::vector<uint8_t>& bytes);
// White space is skipped; any other character outside the alphabet, or padding in the middle, fails.
bool decodeBase64(std::string_view text, std::vector<uint8_t>& bytes);

}  // namespace CF
