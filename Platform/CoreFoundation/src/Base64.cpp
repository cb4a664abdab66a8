// Base64 encoding and decoding.
#include "Base64.h"

namespace CF {

namespace {

// Converts bytes to Base64 text and back, packing three bytes into a 24-bit group that is read as
// four 6-bit characters. encodeBase64 looks characters up in kAlphabet and decodeBase64 reverses
// that through valueOf, so both must keep the same order.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int valueOf(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

}  // namespace

std::string encodeBase64(const std::vector<uint8_t>& bytes)
{
    std::string text;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        // Bytes missing from the last group stay zero. The single byte 0x4D gives the group
        // 0x4D0000, whose first two indexes are 19 and 16, so the text is "TQ==".
        uint32_t group = uint32_t(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            group |= uint32_t(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size())
            group |= bytes[i + 2];
        text.push_back(kAlphabet[group >> 18]);
        text.push_back(kAlphabet[(group >> 12) & 63]);
        text.push_back(i + 1 < bytes.size() ? kAlphabet[(group >> 6) & 63] : '=');
        text.push_back(i + 2 < bytes.size() ? kAlphabet[group & 63] : '=');
    }
    return text;
}

bool decodeBase64(std::string_view text, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    uint32_t group = 0;
    int count = 0;
    int padding = 0;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
            continue;
        if (c == '=') {
            ++padding;
            continue;
        }
        int value = valueOf(c);
        // After a '=' only white space or more '=' may follow.
        if (value < 0 || padding)
            return false;
        group = (group << 6) | uint32_t(value);
        if (++count == 4) {
            bytes.push_back(uint8_t(group >> 16));
            bytes.push_back(uint8_t(group >> 8));
            bytes.push_back(uint8_t(group));
            group = 0;
            count = 0;
        }
    }
    // One leftover character holds just 6 bits, too few for a byte. Two hold 12 bits, of which the
    // low 4 are dropped, and three hold 18, of which the low 2 are dropped.
    if (count == 1 || padding > 2)
        return false;
    if (count == 2)
        bytes.push_back(uint8_t(group >> 4));
    if (count == 3) {
        bytes.push_back(uint8_t(group >> 10));
        bytes.push_back(uint8_t(group >> 2));
    }
    return true;
}

}  // namespace CF
