// Bytes as lower-case hexadecimal text.
#include "HexText.h"

namespace Security {

// Writes each byte as two digits, high half first, so 0x0f becomes "0f" and a size of 0 gives an
// empty string.
std::string hexText(const void* bytes, size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        unsigned char byte = static_cast<const unsigned char*>(bytes)[i];
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

}  // namespace Security
