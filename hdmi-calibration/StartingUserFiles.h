// Files the person picks in a panel, read and written with the rights of the user who started the utility (the
// real user), never those of the relaunch's administrator rights. A file is replaced only whole: the new bytes go
// to a temporary file beside it, renamed over it once complete, so a failure leaves the old one intact.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace StartingUserFiles {

bool read(const std::string& path, std::vector<uint8_t>& bytes);
bool replace(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace StartingUserFiles
