// Files replaced whole: the new content goes to a temporary file beside the destination, which is then renamed
// over it, so a failure leaves the destination as it was.
#pragma once

#include <string>
#include <vector>

namespace AtomicFile {

bool read(const std::string& path, std::vector<char>& content);
bool write(const std::string& path, const std::vector<char>& content);

}  // namespace AtomicFile
