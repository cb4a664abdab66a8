// Conversions between UTF-8, UTF-16 and the single-byte encodings that strings accept.
#pragma once

#include <CoreFoundation/CFString.h>

#include <string>
#include <string_view>

namespace CF {

// Code points of valid UTF-8 (no overlong forms, surrogates or values above U+10FFFF); false otherwise.
bool decodeUtf8(std::string_view utf8, std::u32string& codePoints);
bool isValidUtf8(std::string_view utf8);
void appendUtf8(std::string& out, char32_t codePoint);
CFIndex utf16Length(std::string_view validUtf8);
std::u16string toUtf16(std::string_view validUtf8);
// Unpaired surrogates become U+FFFD.
std::string fromUtf16(const char16_t* units, size_t count);

bool isSupportedEncoding(CFStringEncoding encoding);
// Bytes in an encoding to UTF-8; false when they are not valid in it. An external UTF-16 representation may
// start with a byte-order mark.
bool decodeBytes(const UInt8* bytes, size_t length, CFStringEncoding encoding, std::string& utf8);
// One code point in an encoding, appended to `out`; false when the encoding cannot represent it.
bool encodeCodePoint(char32_t codePoint, CFStringEncoding encoding, std::string& out);

}  // namespace CF
