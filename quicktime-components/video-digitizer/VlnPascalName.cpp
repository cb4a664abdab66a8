// Names handed to QuickTime as length-prefixed strings.
#include "VlnPascalName.h"

#include <algorithm>
#include <cstring>

// Reserves the suffix's room first: at capacity 32, five suffix characters leave 26 for the
// prefix. A suffix too long by itself loses its end. `capacity` must be at least 1.
void VlnCopyPascalName(const std::string& prefix, const std::string& suffix, unsigned char* name, size_t capacity)
{
    const size_t most = std::min<size_t>(capacity - 1, 255);
    const std::string whole = prefix.substr(0, most - std::min(most, suffix.size())) + suffix;
    const size_t length = std::min(whole.size(), most);
    name[0] = static_cast<unsigned char>(length);
    memcpy(name + 1, whole.data(), length);
}
