// UTF-8 validation and conversion to and from UTF-16, ASCII, ISO Latin-1 and MacRoman.
#include "Unicode.h"

#include "MacRomanTable.h"

#include <cstring>

namespace CF {

namespace {

// Moves text between UTF-8 and the other supported encodings, one code point at a time. Reading
// UTF-8 goes through walkUtf8, which checks each sequence and hands the code point to a sink;
// writing it goes through appendUtf8, which checks nothing. decodeBytes brings outside bytes into
// UTF-8, and encodeCodePoint goes the other way for a single code point. isSupportedEncoding lists
// the same encodings as the switches in those two, so a new encoding has to be added in all three.
bool isSurrogate(char32_t c)
{
    return c >= 0xD800 && c <= 0xDFFF;
}

// Length of the sequence that a lead byte starts, and the smallest code point that needs that length.
bool leadByte(unsigned char byte, int& extra, char32_t& value, char32_t& minimum)
{
    if (byte < 0x80) {
        extra = 0, value = byte, minimum = 0;
    } else if ((byte & 0xE0) == 0xC0) {
        extra = 1, value = byte & 0x1F, minimum = 0x80;
    } else if ((byte & 0xF0) == 0xE0) {
        extra = 2, value = byte & 0x0F, minimum = 0x800;
    } else if ((byte & 0xF8) == 0xF0) {
        extra = 3, value = byte & 0x07, minimum = 0x10000;
    } else {
        return false;
    }
    return true;
}

// Calls `sink` as it goes, so on false the sink has already received the code points before the
// fault.
template <class Sink>
bool walkUtf8(std::string_view utf8, Sink sink)
{
    for (size_t i = 0; i < utf8.size();) {
        int extra;
        char32_t value, minimum;
        // The second test rejects a sequence cut off by the end: with E2 82 as the whole text, i +
        // extra is 2, which is not below the size of 2.
        if (!leadByte(static_cast<unsigned char>(utf8[i]), extra, value, minimum) || i + extra >= utf8.size())
            return false;
        for (int k = 1; k <= extra; ++k) {
            auto next = static_cast<unsigned char>(utf8[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            // Each continuation byte adds six bits: E2 82 AC goes from 2 to 0x82 to 0x20AC.
            value = (value << 6) | (next & 0x3F);
        }
        // Rejects overlong forms, such as C0 80 for zero, whose value lies below the minimum for
        // two bytes. Four bytes can carry up to 0x1FFFFF, hence the upper limit.
        if (value < minimum || value > 0x10FFFF || isSurrogate(value))
            return false;
        sink(value);
        i += extra + 1;
    }
    return true;
}

}  // namespace

bool decodeUtf8(std::string_view utf8, std::u32string& codePoints)
{
    codePoints.clear();
    return walkUtf8(utf8, [&](char32_t c) { codePoints.push_back(c); });
}

bool isValidUtf8(std::string_view utf8)
{
    return walkUtf8(utf8, [](char32_t) {});
}

// Picks the shortest form for the value: U+20AC needs three bytes, E2 82 AC. Surrogates and values
// above U+10FFFF are not refused, so callers must keep them out.
void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(char(c));
    } else if (c < 0x800) {
        out.push_back(char(0xC0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(char(0xE0 | (c >> 12)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (c >> 18)));
        out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    }
}

// Counts lead bytes without decoding: continuation bytes add nothing, and a four-byte lead adds 2
// because its code point needs a surrogate pair. The result holds only for valid UTF-8.
CFIndex utf16Length(std::string_view utf8)
{
    CFIndex n = 0;
    for (unsigned char byte : utf8) {
        if ((byte & 0xC0) != 0x80)
            n += (byte & 0xF8) == 0xF0 ? 2 : 1;
    }
    return n;
}

std::u16string toUtf16(std::string_view utf8)
{
    std::u16string units;
    // The result of the walk is dropped, so invalid input would yield just the units before the
    // fault.
    walkUtf8(utf8, [&](char32_t c) {
        if (c >= 0x10000) {
            // U+1F600 leaves 0xF600; its upper ten bits give D83D and its lower ten DE00.
            c -= 0x10000;
            units.push_back(char16_t(0xD800 + (c >> 10)));
            units.push_back(char16_t(0xDC00 + (c & 0x3FF)));
        } else {
            units.push_back(char16_t(c));
        }
    });
    return units;
}

std::string fromUtf16(const char16_t* units, size_t count)
{
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        char32_t c = units[i];
        // Combines a high unit only with a low unit right after it. A lone high unit leaves the
        // next unit to be read on its own.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (isSurrogate(c)) {
            c = 0xFFFD;
        }
        appendUtf8(out, c);
    }
    return out;
}

bool isSupportedEncoding(CFStringEncoding encoding)
{
    switch (encoding) {
    case kCFStringEncodingUTF8:
    case kCFStringEncodingASCII:
    case kCFStringEncodingISOLatin1:
    case kCFStringEncodingMacRoman:
    case kCFStringEncodingUnicode:
        return true;
    default:
        return false;
    }
}

bool decodeBytes(const UInt8* bytes, size_t length, CFStringEncoding encoding, std::string& utf8)
{
    utf8.clear();
    switch (encoding) {
    case kCFStringEncodingUTF8: {
        std::string_view text(reinterpret_cast<const char*>(bytes), length);
        // A leading byte-order mark is not part of the text.
        if (text.substr(0, 3) == "\xEF\xBB\xBF")
            text.remove_prefix(3);
        if (!isValidUtf8(text))
            return false;
        utf8.assign(text);
        return true;
    }
    case kCFStringEncodingASCII:
    case kCFStringEncodingISOLatin1:
    case kCFStringEncodingMacRoman:
        for (size_t i = 0; i < length; ++i) {
            UInt8 byte = bytes[i];
            // On this failure `utf8` keeps the characters decoded so far, so callers should not
            // use it after false.
            if (byte >= 0x80 && encoding == kCFStringEncodingASCII)
                return false;
            // Latin-1 bytes equal their code points; MacRoman's upper half is looked up, with byte
            // 0x80 at index 0.
            appendUtf8(utf8, byte < 0x80 || encoding == kCFStringEncodingISOLatin1 ? char32_t(byte)
                                                                                   : kMacRomanHigh[byte - 0x80]);
        }
        return true;
    case kCFStringEncodingUnicode: {
        if (length % 2)
            return false;
        std::u16string units(length / 2, u'\0');
        // Copied rather than cast, since `bytes` need not be aligned for 16-bit units.
        std::memcpy(units.data(), bytes, length);
        // Host byte order unless a byte-order mark says otherwise.
        size_t start = 0;
        if (!units.empty() && (units[0] == 0xFEFF || units[0] == 0xFFFE)) {
            // A mark that reads as FFFE was written in the other byte order, so every unit is
            // swapped. The mark itself is then skipped in both cases.
            if (units[0] == 0xFFFE) {
                for (auto& unit : units)
                    unit = char16_t((unit >> 8) | (unit << 8));
            }
            start = 1;
        }
        utf8 = fromUtf16(units.data() + start, units.size() - start);
        return true;
    }
    default:
        return false;
    }
}

bool encodeCodePoint(char32_t c, CFStringEncoding encoding, std::string& out)
{
    switch (encoding) {
    case kCFStringEncodingUTF8:
        appendUtf8(out, c);
        return true;
    case kCFStringEncodingASCII:
    case kCFStringEncodingISOLatin1:
        // U+00E9 fits Latin-1 as the byte E9 but is refused for ASCII.
        if (c >= (encoding == kCFStringEncodingASCII ? 0x80u : 0x100u))
            return false;
        out.push_back(char(c));
        return true;
    case kCFStringEncodingMacRoman:
        if (c < 0x80) {
            out.push_back(char(c));
            return true;
        }
        // Searches the decoding table backwards, so a hit at index i becomes byte 0x80 + i, the
        // inverse of decodeBytes.
        for (int i = 0; i < 128; ++i) {
            if (kMacRomanHigh[i] == c) {
                out.push_back(char(0x80 + i));
                return true;
            }
        }
        return false;
    case kCFStringEncodingUnicode: {
        auto put = [&](char32_t unit) {
            // Units are written in host byte order and without a byte-order mark; a caller that
            // needs a mark has to add it.
            char16_t hostOrder = char16_t(unit);
            out.append(reinterpret_cast<const char*>(&hostOrder), sizeof(hostOrder));
        };
        if (c >= 0x10000) {
            put(0xD800 + ((c - 0x10000) >> 10));
            put(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            put(c);
        }
        return true;
    }
    default:
        return false;
    }
}

}  // namespace CF
