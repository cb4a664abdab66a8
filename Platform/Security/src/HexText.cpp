// Bytes as lower-case hexadecimal text and back.
#include "HexText.h"

#include <cctype>
#include <cstring>

namespace Security {
namespace {

int digitValue(char digit)
{
    if (!std::isxdigit(static_cast<unsigned char>(digit)))
        return -1;
    return std::isdigit(static_cast<unsigned char>(digit)) ? digit - '0' : std::tolower(digit) - 'a' + 10;
}

}  // namespace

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

bool fromHexText(const char* text, void* bytes, size_t size)
{
    if (!text || std::strlen(text) != 2 * size)
        return false;
    auto* out = static_cast<unsigned char*>(bytes);
    for (size_t i = 0; i < size; ++i) {
        int high = digitValue(text[2 * i]), low = digitValue(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        out[i] = static_cast<unsigned char>(high << 4 | low);
    }
    return true;
}

}  // namespace Security
