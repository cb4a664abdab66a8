// The XML reader of property lists: a strict recursive parser that refuses anything it does not understand.
#include "PropertyList.h"

#include "Array.h"
#include "Base64.h"
#include "Data.h"
#include "Date.h"
#include "Dictionary.h"
#include "String.h"
#include "Unicode.h"

#include <CoreFoundation/CFNumber.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace CF {

namespace {

// Turns XML text into CF objects by recursive descent, moving one cursor, m_pos, over a view of
// the caller's text. readXml builds a Reader for a single pass; parseValue opens a tag and
// branches on its name, and the dictionary and array parsers call it again with the depth raised
// by one. Failure travels up as false or an empty Owned, and the first message recorded is the one
// that reaches the caller, so outer levels can report their own without hiding the cause. Objects
// stay in Owned until they are handed on, which releases a half-built tree on an early return.
struct Release {
    void operator()(CFTypeRef object) const { CFRelease(object); }
};
using Owned = std::unique_ptr<const void, Release>;

class Reader {
public:
    Reader(std::string_view document, CFOptionFlags mutability)
        : m_text(document), m_mutableContainers(mutability != kCFPropertyListImmutable),
          m_mutableLeaves(mutability == kCFPropertyListMutableContainersAndLeaves)
    {
    }

    // The caller receives the reference that release() lets go of. On failure the result is null
    // and error is set; on success error is left untouched.
    CFPropertyListRef document(std::string& error)
    {
        Owned root = parseDocument();
        if (!root)
            error = m_error.empty() ? "unreadable property list" : m_error;
        return root.release();
    }

private:
    // ---- the document around the value
    Owned parseDocument()
    {
        if (m_text.substr(0, 8) == "bplist00")
            return fail("binary property lists are not read");
        if (m_text.substr(0, 3) == "\xEF\xBB\xBF")
            m_pos = 3;
        skipMisc();
        // The wrapper is optional, so a document may also be one bare value. The seventh character
        // must not be a name character, or an element called plistx would pass for the wrapper.
        bool wrapped = lookingAt("<plist") && !isNameChar(peek(6));
        if (wrapped) {
            m_pos += 6;
            if (!skipAttributes() || m_selfClosing)
                return fail("empty plist element");
        }
        Owned root = parseValue(0);
        if (!root)
            return nullptr;
        skipMisc();
        if (wrapped && !consume("</plist>"))
            return fail("expected </plist>");
        skipMisc();
        if (m_pos != m_text.size())
            return fail("content after the property list");
        return root;
    }

    // ---- one value
    Owned parseValue(int depth)
    {
        // The root has depth 0 and each container adds one, so this bounds the stack that nested
        // input can use.
        if (depth > kMaxPropertyListDepth)
            return fail("nested too deeply");
        skipMisc();
        std::string tag;
        // openTag may already have recorded an unterminated tag, or skipMisc an unterminated
        // comment; that message then stays and this one is dropped.
        if (!openTag(tag))
            return fail("expected an element");
        if (tag == "dict")
            return parseDictionary(depth);
        if (tag == "array")
            return parseArray(depth);
        // Only the closing tag may follow the opening one: even white space between them is
        // refused.
        if (tag == "true" || tag == "false") {
            if (!m_selfClosing && !consume("</" + tag + ">"))
                return fail("expected </" + tag + ">");
            return Owned(tag == "true" ? kCFBooleanTrue : kCFBooleanFalse);
        }
        std::string text;
        // A self-closing element leaves text empty, which gives an empty string but a refused
        // integer or real. An unknown element is read to its end first, so child elements inside
        // it are reported as markup.
        if (!m_selfClosing && !readText(tag, text))
            return nullptr;
        if (tag == "string")
            return Owned(new DynamicString(std::move(text), m_mutableLeaves));
        if (tag == "integer")
            return integer(text);
        if (tag == "real")
            return real(text);
        if (tag == "data")
            return data(text);
        if (tag == "date")
            return date(text);
        return fail("unknown element <" + tag + ">");
    }

    Owned parseDictionary(int depth)
    {
        auto* dictionary = new CFDictionaryObject(&kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks,
                                                  m_mutableContainers);
        // Owned takes the dictionary at once, so the failing returns below release it with
        // whatever it already holds.
        Owned result(dictionary);
        // m_selfClosing describes the last tag opened, so it has to be read before the loop opens
        // another.
        if (m_selfClosing)
            return result;
        for (;;) {
            skipMisc();
            if (consume("</dict>"))
                return result;
            std::string tag, key;
            if (!openTag(tag) || tag != "key")
                return fail("expected <key> in a dictionary");
            if (!m_selfClosing && !readText("key", key))
                return nullptr;
            // For a key without a value, parseValue meets the closing tag, which openTag refuses
            // because a slash is no name character.
            Owned value = parseValue(depth + 1);
            if (!value)
                return nullptr;
            Owned keyString(new DynamicString(std::move(key)));
            // The kCFType callbacks make the dictionary retain both objects; the Owned handles
            // drop the reader's references when the pass ends.
            dictionary->set(keyString.get(), value.get());
        }
    }

    Owned parseArray(int depth)
    {
        auto* array = new CFArrayObject(&kCFTypeArrayCallBacks, m_mutableContainers);
        Owned result(array);
        if (m_selfClosing)
            return result;
        for (;;) {
            skipMisc();
            if (consume("</array>"))
                return result;
            Owned value = parseValue(depth + 1);
            if (!value)
                return nullptr;
            array->append(value.get());
        }
    }

    Owned integer(const std::string& text)
    {
        std::string digits = trimmed(text);
        // strtoll sets errno only on failure, so a stale ERANGE would condemn a good number.
        errno = 0;
        char* end = nullptr;
        long long value = std::strtoll(digits.c_str(), &end, 10);
        // end must reach the terminator: "0x1F" reads as 0 and stops at the x, so it is refused.
        // 9223372036854775808, one above the largest signed 64-bit value, sets ERANGE and is
        // refused too.
        if (digits.empty() || *end || errno == ERANGE)
            return fail("bad integer \"" + digits + "\"");
        return Owned(CFNumberCreate(nullptr, kCFNumberSInt64Type, &value));
    }

    Owned real(const std::string& text)
    {
        std::string digits = trimmed(text);
        double value;
        std::string lower;
        // ASCII letters are lowered by hand, so "NaN" and "-Infinity" match in any case and under
        // any locale.
        for (char c : digits)
            lower.push_back(char(c >= 'A' && c <= 'Z' ? c + 32 : c));
        if (lower == "nan") {
            value = NAN;
        } else if (lower == "inf" || lower == "+inf" || lower == "infinity" || lower == "+infinity") {
            value = INFINITY;
        } else if (lower == "-inf" || lower == "-infinity") {
            value = -INFINITY;
        } else {
            // from_chars, not strtod: a program's locale must not change what a file means.
            const char* first = digits.data() + (digits.size() > 1 && digits[0] == '+' ? 1 : 0);
            const char* last = digits.data() + digits.size();
            // from_chars takes no leading plus, hence the skip above; a lone plus is left in place
            // and fails to parse.
            auto [end, problem] = std::from_chars(first, last, value);
            // The whole text must be used, and a value out of range such as 1e999 is refused.
            // isnan comes last because value is unset after a failed parse; it catches the longer
            // nan spellings that from_chars accepts.
            if (digits.empty() || end != last || problem != std::errc() || std::isnan(value))
                return fail("bad real \"" + digits + "\"");
        }
        return Owned(CFNumberCreate(nullptr, kCFNumberFloat64Type, &value));
    }

    Owned data(const std::string& text)
    {
        std::vector<UInt8> bytes;
        // The text goes in untrimmed, with the line breaks and tabs that the writer puts between
        // the tags.
        if (!decodeBase64(text, bytes))
            return fail("bad base64 in <data>");
        return Owned(new CFDataObject(std::move(bytes), m_mutableLeaves));
    }

    Owned date(const std::string& text)
    {
        CFAbsoluteTime at;
        if (!parseIso8601(trimmed(text), at))
            return fail("bad date \"" + trimmed(text) + "\"");
        return Owned(CFDateCreate(nullptr, at));
    }

    // ---- markup
    // "<name" and its attributes up to ">" or "/>"; sets m_selfClosing.
    bool openTag(std::string& name)
    {
        // Refuses without moving or recording anything, so the caller chooses the message for a
        // closing tag or the end of the text.
        if (peek(0) != '<' || !isNameChar(peek(1)))
            return false;
        size_t start = ++m_pos;
        while (isNameChar(peek(0)))
            ++m_pos;
        name.assign(m_text.substr(start, m_pos - start));
        return skipAttributes();
    }

    bool skipAttributes()
    {
        char quote = 0;
        for (; m_pos < m_text.size(); ++m_pos) {
            char c = m_text[m_pos];
            // Inside quotes only the matching quote counts, so an attribute value may hold angle
            // brackets or the other quote character.
            if (quote) {
                quote = c == quote ? 0 : quote;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                // A slash at the end of a quoted value does not count, since the quote then stands
                // between it and the bracket.
                m_selfClosing = m_text[m_pos - 1] == '/';
                ++m_pos;
                return true;
            } else if (c == '<') {
                break;
            }
        }
        fail("unterminated tag");
        return false;
    }

    // Character data up to "</tag>", with entities, character references and CDATA sections resolved.
    bool readText(const std::string& tag, std::string& text)
    {
        std::string closing = "</" + tag + ">";
        for (;;) {
            size_t next = m_text.find_first_of("<&", m_pos);
            if (next == std::string_view::npos)
                return failed("unterminated <" + tag + ">");
            text.append(m_text.substr(m_pos, next - m_pos));
            m_pos = next;
            // Tested before the other cases, because the closing tag starts with the same bracket
            // as a comment or CDATA section. It must match exactly: with a space before its end it
            // is reported as markup.
            if (consume(closing))
                break;
            if (m_text[m_pos] == '&') {
                if (!entity(text))
                    return false;
            } else if (consume("<![CDATA[")) {
                size_t end = m_text.find("]]>", m_pos);
                if (end == std::string_view::npos)
                    return failed("unterminated CDATA section");
                // Copied as it stands, so an ampersand in a CDATA section is not resolved.
                text.append(m_text.substr(m_pos, end - m_pos));
                m_pos = end + 3;
            } else if (lookingAt("<!--")) {
                if (!skipComment())
                    return false;
            } else {
                return failed("markup inside <" + tag + ">");
            }
        }
        // Runs on the joined result, so it covers raw text, CDATA and resolved references alike.
        if (!isValidUtf8(text))
            return failed("text is not UTF-8");
        return true;
    }

    bool entity(std::string& text)
    {
        size_t end = m_text.find(';', m_pos);
        // The distance counts the ampersand but not the semicolon, so "#x10FFFF" gives 9. The
        // limit keeps a stray ampersand from pairing with a semicolon far away.
        if (end == std::string_view::npos || end - m_pos > 12)
            return failed("bad entity");
        std::string_view name = m_text.substr(m_pos + 1, end - m_pos - 1);
        m_pos = end + 1;
        static const std::pair<std::string_view, char> named[] = {
            {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
        for (const auto& [entityName, c] : named) {
            if (name == entityName) {
                text.push_back(c);
                return true;
            }
        }
        if (name.size() < 2 || name[0] != '#')
            return failed("unknown entity &" + std::string(name) + ";");
        // name keeps the hash: "#x41" gives the digits "41" in base 16 and "#65" gives "65" in
        // base 10, both the letter A.
        bool hex = name[1] == 'x' || name[1] == 'X';
        std::string digits(name.substr(hex ? 2 : 1));
        char* stop = nullptr;
        unsigned long code = std::strtoul(digits.c_str(), &stop, hex ? 16 : 10);
        // Unicode ends at 0x10FFFF, and D800 to DFFF are surrogate halves, which UTF-8 cannot
        // carry.
        if (digits.empty() || *stop || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return failed("bad character reference");
        appendUtf8(text, char32_t(code));
        return true;
    }

    // White space, comments, processing instructions and a document type declaration.
    void skipMisc()
    {
        for (;;) {
            while (m_pos < m_text.size() && isSpace(m_text[m_pos]))
                ++m_pos;
            if (lookingAt("<?")) {
                size_t end = m_text.find("?>", m_pos);
                m_pos = end == std::string_view::npos ? m_text.size() : end + 2;
            } else if (lookingAt("<!--")) {
                // The position stays on the broken comment, so whatever the caller expects next
                // fails too, and the message about the comment is kept.
                if (!skipComment())
                    return;
            } else if (lookingAt("<!DOCTYPE")) {
                // An internal subset in square brackets may hold declarations with angle brackets
                // of their own, so the search for the end starts after the subset. Its
                // declarations are skipped, not read: an entity defined there is still unknown to
                // entity().
                size_t bracket = m_text.find_first_of("[>", m_pos);
                if (bracket != std::string_view::npos && m_text[bracket] == '[')
                    bracket = m_text.find("]", bracket);
                size_t end = bracket == std::string_view::npos ? bracket : m_text.find('>', bracket);
                m_pos = end == std::string_view::npos ? m_text.size() : end + 1;
            } else {
                return;
            }
        }
    }

    bool skipComment()
    {
        // Starts four characters on, so that the dashes of the opening cannot also serve as those
        // of the closing.
        size_t end = m_text.find("-->", m_pos + 4);
        if (end == std::string_view::npos)
            return failed("unterminated comment");
        m_pos = end + 3;
        return true;
    }

    // ---- small helpers
    char peek(size_t ahead) const { return m_pos + ahead < m_text.size() ? m_text[m_pos + ahead] : '\0'; }
    // substr throws once m_pos is past the end, so code that moves m_pos must not go beyond
    // m_text.size(). A rest shorter than what compares unequal.
    bool lookingAt(std::string_view what) const { return m_text.substr(m_pos, what.size()) == what; }
    bool consume(std::string_view what)
    {
        if (!lookingAt(what))
            return false;
        m_pos += what.size();
        return true;
    }
    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    static bool isNameChar(char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
               c == ':' || c == '.';
    }
    static std::string trimmed(const std::string& text)
    {
        size_t first = text.find_first_not_of(" \t\n\r");
        size_t last = text.find_last_not_of(" \t\n\r");
        return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
    }

    // Records the first failure with its line.
    bool failed(const std::string& reason)
    {
        // Later messages come from outer levels as they unwind and are dropped.
        if (m_error.empty()) {
            size_t line = 1;
            for (size_t i = 0; i < m_pos && i < m_text.size(); ++i)
                line += m_text[i] == '\n';
            m_error = reason + " at line " + std::to_string(line);
        }
        return false;
    }
    Owned fail(const std::string& reason)
    {
        failed(reason);
        return nullptr;
    }

    // A view, not a copy: the caller's buffer must outlive the Reader.
    std::string_view m_text;
    size_t m_pos = 0;
    bool m_selfClosing = false;
    // True for any option but immutable, so mutable leaves always come with mutable containers.
    bool m_mutableContainers;
    bool m_mutableLeaves;
    std::string m_error;
};

}  // namespace

CFPropertyListRef readXml(std::string_view document, CFOptionFlags mutability, std::string& error)
{
    return Reader(document, mutability).document(error);
}

}  // namespace CF
