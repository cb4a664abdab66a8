// The strings-table reader.
#include "StringsFile.h"

#include "Runtime.h"
#include "Unicode.h"

#include <CoreFoundation/CFData.h>
#include <CoreFoundation/CFPropertyList.h>
#include <CoreFoundation/CFString.h>

namespace CF {

namespace {

// Turns the bytes of a strings table into a dictionary. readStringsTable looks at the first bytes:
// property lists go to the CoreFoundation reader, everything else becomes checked UTF-8 and goes
// through the parser below. The parser moves one cursor, m_at, over the text, and its read methods
// leave it just past what they took. The first fault stores a reason in m_error, and its false is
// passed up through the callers, so parsing stops there. The parser holds a view and a reference,
// so the text and the error string must outlive it.
class StringsParser {
public:
    StringsParser(std::string_view text, std::string& error) : m_text(text), m_error(error) {}

    // Fills `table`; false at the first fault.
    bool parse(CFMutableDictionaryRef table)
    {
        for (;;) {
            if (!skipSpaceAndComments())
                return false;
            // The text may end only here, between entries. An empty table, or one with nothing but
            // comments, is therefore valid and adds nothing.
            if (m_at >= m_text.size())
                return true;
            std::string key, value;
            if (!readToken(key) || !skipSpaceAndComments())
                return false;
            if (peek() == '=') {
                ++m_at;
                if (!skipSpaceAndComments() || !readToken(value) || !skipSpaceAndComments())
                    return false;
            } else {
                // A key without '=' stands for itself: Yes; gives the pair Yes = Yes.
                value = key;
            }
            // The last entry needs its ';' too, since peek() gives '\0' at the end of the text.
            if (peek() != ';')
                return fail("';' expected");
            ++m_at;
            CFStringRef cfKey = makeString(key);
            CFStringRef cfValue = makeString(value);
            // Setting replaces, so when a key occurs twice the later entry wins.
            CFDictionarySetValue(table, cfKey, cfValue);
            // The dictionary's callbacks retain key and value, so the references made here must be
            // given up or both strings leak.
            CFRelease(cfKey);
            CFRelease(cfValue);
        }
    }

private:
    char peek() const { return m_at < m_text.size() ? m_text[m_at] : '\0'; }

    // Returns false so that callers can write "return fail(...)". The offset counts bytes of the
    // UTF-8 text being parsed, which for UTF-16 input is not the offset in the file.
    bool fail(const std::string& reason)
    {
        m_error = reason + " at byte " + std::to_string(m_at);
        return false;
    }

    bool skipSpaceAndComments()
    {
        while (m_at < m_text.size()) {
            char c = m_text[m_at];
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
                ++m_at;
            } else if (m_text.substr(m_at, 2) == "//") {
                size_t end = m_text.find('\n', m_at);
                m_at = end == std::string_view::npos ? m_text.size() : end + 1;
            } else if (m_text.substr(m_at, 2) == "/*") {
                size_t end = m_text.find("*/", m_at + 2);
                if (end == std::string_view::npos)
                    return fail("unterminated comment");
                m_at = end + 2;
            } else {
                return true;
            }
        }
        return true;
    }

    // Since '/' is a bare character, a//b is one token; a comment is recognised only where a token
    // could begin.
    static bool isBareCharacter(char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
               c == '$' || c == ':' || c == '/' || c == '-';
    }

    bool readToken(std::string& out)
    {
        if (peek() == '"')
            return readQuoted(out);
        size_t start = m_at;
        while (m_at < m_text.size() && isBareCharacter(m_text[m_at]))
            ++m_at;
        // A bare token needs at least one character. An empty string has to be written as "".
        if (m_at == start)
            return fail("a string was expected");
        out.assign(m_text.substr(start, m_at - start));
        return true;
    }

    // Reads exactly `digits` hex digits, most significant first: 00e9 runs through 0, 0, 14 and
    // ends at 233. The end of the text counts as a bad digit.
    bool readHex(size_t digits, char32_t& value)
    {
        value = 0;
        for (size_t i = 0; i < digits; ++i, ++m_at) {
            char c = peek();
            int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (digit < 0)
                return fail("bad \\U escape");
            value = value * 16 + char32_t(digit);
        }
        return true;
    }

    // Expects the cursor just past the backslash.
    bool readEscape(std::string& out)
    {
        char c = peek();
        ++m_at;
        switch (c) {
        case 'n': out += '\n'; return true;
        case 't': out += '\t'; return true;
        case 'r': out += '\r'; return true;
        case '"': case '\\': case '\'': out += c; return true;
        case 'U': case 'u': {
            char32_t unit;
            if (!readHex(4, unit))
                return false;
            // A surrogate pair is two escapes.
            if (unit >= 0xd800 && unit < 0xdc00 && m_text.substr(m_at, 2) == "\\U") {
                // \UD83D\UDE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
                m_at += 2;
                char32_t low;
                if (!readHex(4, low) || low < 0xdc00 || low > 0xdfff)
                    return fail("bad surrogate pair");
                unit = 0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00);
            }
            // Catches a high half without a partner and a low half that comes first. appendUtf8
            // does not check, and would write bytes that are not valid UTF-8.
            if (unit >= 0xd800 && unit <= 0xdfff)
                return fail("lone surrogate");
            appendUtf8(out, unit);
            return true;
        }
        default:
            return fail("unknown escape");
        }
    }

    // Expects the cursor on the opening quote. Line breaks and comment signs inside the quotes are
    // kept as text.
    bool readQuoted(std::string& out)
    {
        ++m_at;
        out.clear();
        while (m_at < m_text.size()) {
            char c = m_text[m_at++];
            if (c == '"')
                return true;
            if (c != '\\') {
                out += c;
            } else if (!readEscape(out)) {
                return false;
            }
        }
        return fail("unterminated string");
    }

    std::string_view m_text;
    std::string& m_error;
    size_t m_at = 0;
};

bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

CFDictionaryRef readPropertyListTable(std::string_view contents, std::string& error)
{
    CFDataRef data = CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(contents.data()), CFIndex(contents.size()));
    CFPropertyListRef list = CFPropertyListCreateWithData(nullptr, data, kCFPropertyListImmutable, nullptr, nullptr);
    CFRelease(data);
    if (!list || CFGetTypeID(list) != CFDictionaryGetTypeID()) {
        if (list)
            CFRelease(list);
        error = "not a property list of strings";
        return nullptr;
    }
    return static_cast<CFDictionaryRef>(list);
}

}  // namespace

CFDictionaryRef readStringsTable(std::string_view contents, std::string& error)
{
    // Tested before any decoding, because a binary property list is not text and would fail the
    // UTF-8 check.
    if (startsWith(contents, "bplist"))
        return readPropertyListTable(contents, error);
    std::string utf8;
    if (startsWith(contents, "\xff\xfe") || startsWith(contents, "\xfe\xff")) {
        if (!decodeBytes(reinterpret_cast<const UInt8*>(contents.data()), contents.size(), kCFStringEncodingUTF16,
                         utf8)) {
            error = "not valid UTF-16";
            return nullptr;
        }
    } else {
        // The mark has to go, or the parser would meet it as the start of the first key and fail.
        utf8.assign(startsWith(contents, "\xef\xbb\xbf") ? contents.substr(3) : contents);
        if (!isValidUtf8(utf8)) {
            error = "not valid UTF-8";
            return nullptr;
        }
    }
    if (startsWith(utf8, "<?xml"))
        return readPropertyListTable(utf8, error);
    CFMutableDictionaryRef table =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    // On a fault the table may already hold the entries before it, so it is released rather than
    // returned half filled.
    if (!StringsParser(utf8, error).parse(table)) {
        CFRelease(table);
        return nullptr;
    }
    return table;
}

}  // namespace CF
