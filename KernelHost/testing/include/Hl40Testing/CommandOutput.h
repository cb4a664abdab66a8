// What a shell command writes on its standard output (FFmpeg's tools, which tests run on recorded movies).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Hl40Testing {

std::vector<uint8_t> commandOutput(const std::string& command);

}  // namespace Hl40Testing
