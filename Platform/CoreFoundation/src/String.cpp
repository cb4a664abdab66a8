// CFString: creation, conversion, comparison and search over UTF-8 storage.
#include "String.h"

#include "Format.h"
#include "Unicode.h"

#include <cstring>
#include <mutex>
#include <unordered_map>

namespace CF {

namespace {

// Stores strings as UTF-8 while speaking to callers in UTF-16 offsets and lengths. Creation
// functions decode their input to UTF-8 and wrap it in a DynamicString; mutation builds a whole
// new text and passes it to assign, which refreshes the cached pointer and lengths. ASCII strings
// take shortcuts because their byte and UTF-16 offsets coincide; other text is converted when
// units are needed. Arguments pass through asString or asMutableString first, which report a wrong
// one. Mutable strings carry no lock here, so callers must serialize changes to them.
bool equalStrings(CFTypeRef a, CFTypeRef b)
{
    return static_cast<const CFStringObject*>(a)->view() == static_cast<const CFStringObject*>(b)->view();
}

// Hashes exactly the bytes that equalStrings compares, so equal strings hash alike. Each step
// depends on the bytes before it, so order matters too.
CFHashCode hashString(CFTypeRef object)
{
    CFHashCode hash = 14695981039346656037ull;  // FNV-1a
    for (unsigned char byte : static_cast<const CFStringObject*>(object)->view())
        hash = (hash ^ byte) * 1099511628211ull;
    return hash;
}

std::string describeString(CFTypeRef object)
{
    return std::string(static_cast<const CFStringObject*>(object)->view());
}

// Folds A to Z only: 'A' (65) becomes 97. The bytes of multi-byte UTF-8 characters are 0x80 or
// above and pass unchanged, so accented letters stay case-sensitive.
unsigned char foldAscii(unsigned char c, bool fold)
{
    return fold && c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

// Does no bounds check: the caller must ensure that at + needle.size() stays within the haystack,
// as findBytes does by limiting offsets to `last`.
bool sameAt(std::string_view haystack, size_t at, std::string_view needle, bool fold)
{
    for (size_t i = 0; i < needle.size(); ++i) {
        if (foldAscii(haystack[at + i], fold) != foldAscii(needle[i], fold))
            return false;
    }
    return true;
}

// Byte offset of a match, or npos. UTF-8 never matches inside a character, so offsets fall on boundaries.
size_t findBytes(std::string_view haystack, std::string_view needle, CFStringCompareFlags options)
{
    // The size test must come before the subtraction below, which is unsigned and would wrap for a
    // longer needle. An empty needle counts as not found.
    if (needle.empty() || needle.size() > haystack.size())
        return std::string_view::npos;
    bool fold = options & kCFCompareCaseInsensitive;
    // The greatest offset where the needle still fits: 5 bytes of haystack and 2 of needle give 3.
    size_t last = haystack.size() - needle.size();
    if (options & kCFCompareAnchored) {
        // An anchored search tries a single position: the start, or the end when searching
        // backwards.
        size_t at = (options & kCFCompareBackwards) ? last : 0;
        return sameAt(haystack, at, needle, fold) ? at : std::string_view::npos;
    }
    for (size_t i = 0; i <= last; ++i) {
        // With `last` at 3, a backward search tries 3, 2, 1, 0 and so returns the rightmost match.
        size_t at = (options & kCFCompareBackwards) ? last - i : i;
        if (sameAt(haystack, at, needle, fold))
            return at;
    }
    return std::string_view::npos;
}

// Constant strings are not DynamicStrings, and are never mutable.
bool isMutable(const CFStringObject* string)
{
    // The count is tested first because the cast is valid only for a DynamicString, which an
    // immortal string need not be.
    return string->refs.load(std::memory_order_relaxed) != kImmortal &&
           static_cast<const DynamicString*>(string)->isMutable;
}

DynamicString* asMutableString(CFMutableStringRef ref, const char* function)
{
    auto* string = as<CFStringObject>(ref, function);
    if (!string)
        return nullptr;
    if (!isMutable(string)) {
        report(function, "string is immutable");
        return nullptr;
    }
    return static_cast<DynamicString*>(string);
}

bool validRange(const CFStringObject* string, CFRange range, const char* function)
{
    // Subtracting instead of adding avoids overflow with huge values. For a length of 5, {4, 2}
    // fails since 4 > 3, while the empty range {5, 0} passes.
    if (range.location < 0 || range.length < 0 || range.location > string->length16 - range.length) {
        report(function, "range outside the string");
        return false;
    }
    return true;
}

// Text of a UTF-16 range; ASCII strings are cut directly.
std::string substring(const CFStringObject* string, CFRange range)
{
    // In ASCII text each character is one byte and one UTF-16 unit, so the range serves directly
    // as byte offsets. Other text must be converted before the offsets mean anything.
    if (string->isAscii())
        return std::string(string->view().substr(range.location, range.length));
    std::u16string units = toUtf16(string->view());
    return fromUtf16(units.data() + range.location, range.length);
}

CFStringRef createFromBytes(const UInt8* bytes, CFIndex length, CFStringEncoding encoding, const char* function)
{
    // NULL bytes are accepted with a length of 0. A negative length is refused here, before the
    // cast to size_t could turn it into a huge one.
    if (length < 0 || (!bytes && length > 0)) {
        report(function, "no bytes");
        return nullptr;
    }
    if (!isSupportedEncoding(encoding)) {
        report(function, "unsupported encoding");
        return nullptr;
    }
    std::string utf8;
    // Input that does not decode gives NULL without a report, unlike the bad arguments above.
    if (!decodeBytes(bytes, size_t(length), encoding, utf8))
        return nullptr;
    return new DynamicString(std::move(utf8));
}

}  // namespace

// Finalize deletes a DynamicString, so any string with an ordinary count must have been made as
// one. Immortal strings never reach it.
const TypeClass kStringClass{kStringTypeId, deleteAs<DynamicString>, equalStrings, hashString, describeString};

DynamicString::DynamicString(std::string text, bool mutableText) : isMutable(mutableText)
{
    assign(std::move(text));
}

// The one place where the text changes. `bytes` points into `storage`, whose buffer can move with
// each assignment, so pointer and lengths must be renewed together. Pointers handed out earlier by
// CFStringGetCStringPtr do not survive it.
void DynamicString::assign(std::string text)
{
    storage = std::move(text);
    bytes = storage.c_str();
    byteLength = CFIndex(storage.size());
    length16 = utf16Length(storage);
}

const CFStringObject* asString(CFTypeRef ref, const char* function)
{
    return as<CFStringObject>(ref, function);
}

CFStringRef makeString(const std::string& utf8)
{
    return new DynamicString(utf8);
}

std::string stringContents(CFStringRef string)
{
    return std::string(string->view());
}

}  // namespace CF

using CF::asString;

CFStringRef HL40CFConstantString(const char* text)
{
    static std::mutex mutex;
    static auto* constants = new std::unordered_map<std::string, CF::DynamicString*>;  // never freed
    // Held across lookup and insertion, so threads asking for the same text at once get the same
    // object.
    std::lock_guard<std::mutex> lock(mutex);
    auto found = constants->find(text);
    if (found != constants->end())
        return found->second;
    std::string utf8;
    // Text that is not valid UTF-8 is read again as ISO Latin-1, where each byte is a character: a
    // lone 0xE9 becomes é.
    if (!CF::decodeBytes(reinterpret_cast<const UInt8*>(text), std::strlen(text), kCFStringEncodingUTF8, utf8))
        CF::decodeBytes(reinterpret_cast<const UInt8*>(text), std::strlen(text), kCFStringEncodingISOLatin1, utf8);
    auto* string = new CF::DynamicString(std::move(utf8));
    // Made immortal before the pointer is shared, so a caller's CFRelease cannot free a string the
    // table still holds. It also makes isMutable return false.
    string->refs.store(CF::kImmortal);
    constants->emplace(text, string);
    return string;
}

CFTypeID CFStringGetTypeID(void)
{
    return CF::kStringTypeId;
}

CFStringRef CFStringCreateWithCString(CFAllocatorRef, const char* cStr, CFStringEncoding encoding)
{
    if (!cStr) {
        CF::report("CFStringCreateWithCString", "NULL text");
        return nullptr;
    }
    return CF::createFromBytes(reinterpret_cast<const UInt8*>(cStr), CFIndex(std::strlen(cStr)), encoding,
                               "CFStringCreateWithCString");
}

CFStringRef CFStringCreateWithBytes(CFAllocatorRef, const UInt8* bytes, CFIndex numBytes, CFStringEncoding encoding,
                                    Boolean)
{
    return CF::createFromBytes(bytes, numBytes, encoding, "CFStringCreateWithBytes");
}

CFStringRef CFStringCreateWithCharacters(CFAllocatorRef, const UniChar* chars, CFIndex numChars)
{
    if (numChars < 0 || (!chars && numChars > 0)) {
        CF::report("CFStringCreateWithCharacters", "no characters");
        return nullptr;
    }
    return new CF::DynamicString(CF::fromUtf16(reinterpret_cast<const char16_t*>(chars), size_t(numChars)));
}

CFStringRef CFStringCreateCopy(CFAllocatorRef, CFStringRef string)
{
    auto* source = asString(string, "CFStringCreateCopy");
    if (!source)
        return nullptr;
    // An immutable source is shared: the caller gets the same pointer with one more reference. A
    // mutable one is copied so that later changes do not show. Either way the caller owns one
    // reference.
    if (!CF::isMutable(source))
        return static_cast<CFStringRef>(CFRetain(source));
    return new CF::DynamicString(std::string(source->view()));
}

CFStringRef CFStringCreateWithSubstring(CFAllocatorRef, CFStringRef string, CFRange range)
{
    auto* source = asString(string, "CFStringCreateWithSubstring");
    if (!source || !CF::validRange(source, range, "CFStringCreateWithSubstring"))
        return nullptr;
    return new CF::DynamicString(CF::substring(source, range));
}

CFStringRef CFStringCreateWithFormat(CFAllocatorRef allocator, CFTypeRef formatOptions, CFStringRef format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    CFStringRef result = CFStringCreateWithFormatAndArguments(allocator, formatOptions, format, arguments);
    va_end(arguments);
    return result;
}

CFStringRef CFStringCreateWithFormatAndArguments(CFAllocatorRef, CFTypeRef, CFStringRef format, va_list arguments)
{
    auto* pattern = asString(format, "CFStringCreateWithFormat");
    if (!pattern)
        return nullptr;
    return new CF::DynamicString(CF::formatString(pattern->view(), arguments));
}

CFStringRef HL40CFStringCreateWithFormatDescribing(CFStringRef format, va_list arguments,
                                                  HL40FormatDescribeCallBack describeObject)
{
    auto* pattern = asString(format, "HL40CFStringCreateWithFormatDescribing");
    if (!pattern)
        return nullptr;
    return new CF::DynamicString(CF::formatString(pattern->view(), arguments, describeObject));
}

CFMutableStringRef CFStringCreateMutable(CFAllocatorRef, CFIndex)
{
    // The length limit argument is not used, so the string can grow freely.
    return new CF::DynamicString(std::string(), true);
}

CFMutableStringRef CFStringCreateMutableCopy(CFAllocatorRef, CFIndex, CFStringRef string)
{
    auto* source = asString(string, "CFStringCreateMutableCopy");
    if (!source)
        return nullptr;
    return new CF::DynamicString(std::string(source->view()), true);
}

void CFStringAppend(CFMutableStringRef string, CFStringRef appended)
{
    auto* target = CF::asMutableString(string, "CFStringAppend");
    auto* tail = asString(appended, "CFStringAppend");
    // The joined text is complete before assign replaces the storage, so a string can be appended
    // to itself: "ab" becomes "abab".
    if (target && tail)
        target->assign(target->storage + std::string(tail->view()));
}

void CFStringAppendCString(CFMutableStringRef string, const char* cStr, CFStringEncoding encoding)
{
    auto* target = CF::asMutableString(string, "CFStringAppendCString");
    std::string utf8;
    if (!target || !cStr)
        return;
    // Decoded into a separate string first, so a failure leaves the target unchanged.
    if (!CF::decodeBytes(reinterpret_cast<const UInt8*>(cStr), std::strlen(cStr), encoding, utf8)) {
        CF::report("CFStringAppendCString", "text not valid in the encoding");
        return;
    }
    target->assign(target->storage + utf8);
}

void CFStringAppendFormat(CFMutableStringRef string, CFTypeRef, CFStringRef format, ...)
{
    auto* target = CF::asMutableString(string, "CFStringAppendFormat");
    auto* pattern = asString(format, "CFStringAppendFormat");
    // Returns before va_start, so no argument list is left without its va_end.
    if (!target || !pattern)
        return;
    va_list arguments;
    va_start(arguments, format);
    // Formatting finishes before the target changes, so the target may itself be the format or an
    // argument.
    std::string text = CF::formatString(pattern->view(), arguments);
    va_end(arguments);
    target->assign(target->storage + text);
}

CFIndex CFStringGetLength(CFStringRef string)
{
    auto* source = asString(string, "CFStringGetLength");
    return source ? source->length16 : 0;
}

UniChar CFStringGetCharacterAtIndex(CFStringRef string, CFIndex index)
{
    auto* source = asString(string, "CFStringGetCharacterAtIndex");
    // Checked as a range of one unit, so an index equal to the length fails: with length 3, index
    // 3 is greater than 2.
    if (!source || !CF::validRange(source, CFRangeMake(index, 1), "CFStringGetCharacterAtIndex"))
        return 0;
    if (source->isAscii())
        return UniChar(source->bytes[index]);
    // Converts the whole string for one unit. For a run of non-ASCII characters,
    // CFStringGetCharacters converts once.
    return CF::toUtf16(source->view())[size_t(index)];
}

void CFStringGetCharacters(CFStringRef string, CFRange range, UniChar* buffer)
{
    auto* source = asString(string, "CFStringGetCharacters");
    if (!source || !buffer || !CF::validRange(source, range, "CFStringGetCharacters"))
        return;
    std::u16string units = CF::toUtf16(source->view());
    // Copies exactly range.length units and no terminator; the buffer must have room for them.
    std::memcpy(buffer, units.data() + range.location, size_t(range.length) * sizeof(UniChar));
}

Boolean CFStringGetCString(CFStringRef string, char* buffer, CFIndex bufferSize, CFStringEncoding encoding)
{
    auto* source = asString(string, "CFStringGetCString");
    if (!buffer || bufferSize <= 0)
        return false;
    // Once the buffer is known to be usable, the failure paths below leave an empty string in it,
    // because the text is built in `converted` and copied only on success.
    buffer[0] = '\0';
    if (!source)
        return false;
    std::string converted;
    if (encoding == kCFStringEncodingUTF8) {
        converted = source->view();
    } else {
        std::u32string codePoints;
        CF::decodeUtf8(source->view(), codePoints);
        for (char32_t c : codePoints) {
            if (!CF::encodeCodePoint(c, encoding, converted))
                return false;
        }
    }
    // Equal sizes fail too, since the terminator needs a byte: 4 bytes of text need a buffer of 5.
    if (CFIndex(converted.size()) >= bufferSize)
        return false;
    std::memcpy(buffer, converted.c_str(), converted.size() + 1);
    return true;
}

const char* CFStringGetCStringPtr(CFStringRef string, CFStringEncoding encoding)
{
    auto* source = asString(string, "CFStringGetCStringPtr");
    // A zero byte inside the text would end a C string early. "ab", a zero and "cd" measure 2
    // against a byteLength of 5, so NULL is returned.
    if (!source || std::strlen(source->bytes) != size_t(source->byteLength))
        return nullptr;
    // The pointer is borrowed from the string: it lasts only while the string lives and is not
    // changed.
    if (encoding == kCFStringEncodingUTF8)
        return source->bytes;
    bool asciiCompatible = encoding == kCFStringEncodingASCII || encoding == kCFStringEncodingISOLatin1 ||
                           encoding == kCFStringEncodingMacRoman;
    // The stored UTF-8 bytes are also right in these encodings only when all of them are ASCII.
    return asciiCompatible && source->isAscii() ? source->bytes : nullptr;
}

// Returns the number of UTF-16 units converted, while usedBufLen receives the bytes produced. With
// a NULL buffer nothing is copied and maxBufLen is not applied, so a first call can measure the
// size needed.
CFIndex CFStringGetBytes(CFStringRef string, CFRange range, CFStringEncoding encoding, UInt8 lossByte,
                         Boolean isExternalRepresentation, UInt8* buffer, CFIndex maxBufLen, CFIndex* usedBufLen)
{
    auto* source = asString(string, "CFStringGetBytes");
    if (usedBufLen)
        *usedBufLen = 0;
    if (!source || !CF::validRange(source, range, "CFStringGetBytes") || !CF::isSupportedEncoding(encoding))
        return 0;
    std::u16string units = CF::toUtf16(source->view());
    std::string out;
    // The byte order mark counts in usedBufLen but not in the returned units.
    if (isExternalRepresentation && encoding == kCFStringEncodingUnicode)
        CF::encodeCodePoint(0xFEFF, encoding, out);
    CFIndex converted = 0;
    for (CFIndex i = range.location; i < range.location + range.length;) {
        char32_t c = units[size_t(i)];
        CFIndex used = 1;
        // Both halves must lie inside the range. A range that ends between them leaves the high
        // half to be encoded alone.
        bool pair = c >= 0xD800 && c < 0xDC00 && i + 1 < range.location + range.length &&
                    units[size_t(i) + 1] >= 0xDC00 && units[size_t(i) + 1] < 0xE000;
        if (pair) {
            // Joins the two halves into one code point: 0xD83D and 0xDE00 give 0x10000 + 0xF400 +
            // 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (units[size_t(i) + 1] - 0xDC00);
            used = 2;
        }
        std::string piece;
        if (!CF::encodeCodePoint(c, encoding, piece)) {
            // Without a loss byte, conversion stops at the first character the encoding lacks, and
            // the result tells how far it got. With one, a surrogate pair is replaced by a single
            // byte yet counts as two units.
            if (!lossByte)
                break;
            piece.assign(1, char(lossByte));
        }
        // A character goes in whole or not at all: a three-byte piece with two bytes left ends the
        // loop.
        if (buffer && CFIndex(out.size() + piece.size()) > maxBufLen)
            break;
        out += piece;
        converted += used;
        i += used;
    }
    if (buffer)
        std::memcpy(buffer, out.data(), out.size());
    if (usedBufLen)
        *usedBufLen = CFIndex(out.size());
    return converted;
}

CFStringEncoding CFStringGetFastestEncoding(CFStringRef)
{
    return kCFStringEncodingUTF8;
}

CFStringEncoding CFStringGetSystemEncoding(void)
{
    return kCFStringEncodingUTF8;
}

CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding)
{
    switch (encoding) {
    case kCFStringEncodingUTF8:
        // One UTF-16 unit needs at most 3 bytes of UTF-8; a surrogate pair needs 4 for its two
        // units, which is less per unit. No terminator is included.
        return length * 3;
    case kCFStringEncodingUnicode:
        return length * 2;
    default:
        // The other supported encodings are counted at one byte per unit.
        return CF::isSupportedEncoding(encoding) ? length : CFIndex(kCFNotFound);
    }
}

CFComparisonResult CFStringCompare(CFStringRef a, CFStringRef b, CFStringCompareFlags options)
{
    auto* left = asString(a, "CFStringCompare");
    auto* right = asString(b, "CFStringCompare");
    if (!left || !right)
        return kCFCompareEqualTo;
    bool fold = options & kCFCompareCaseInsensitive;
    std::string_view x = left->view(), y = right->view();
    for (size_t i = 0; i < x.size() && i < y.size(); ++i) {
        // Compared as unsigned, so bytes from 0x80 up sort after ASCII. UTF-8 byte order is also
        // code point order, so no decoding is needed.
        unsigned char cx = CF::foldAscii(x[i], fold), cy = CF::foldAscii(y[i], fold);
        if (cx != cy)
            return cx < cy ? kCFCompareLessThan : kCFCompareGreaterThan;
    }
    if (x.size() == y.size())
        return kCFCompareEqualTo;
    // One text is a prefix of the other here, and the shorter sorts first: "ab" before "abc".
    return x.size() < y.size() ? kCFCompareLessThan : kCFCompareGreaterThan;
}

CFRange CFStringFind(CFStringRef string, CFStringRef stringToFind, CFStringCompareFlags options)
{
    auto* haystack = asString(string, "CFStringFind");
    auto* needle = asString(stringToFind, "CFStringFind");
    if (!haystack || !needle)
        return CFRangeMake(kCFNotFound, 0);
    size_t at = CF::findBytes(haystack->view(), needle->view(), options);
    if (at == std::string_view::npos)
        return CFRangeMake(kCFNotFound, 0);
    // Turns the byte offset into UTF-16 units by measuring the text before the match: "b" in "éb"
    // is at byte 2 but unit 1. The needle's length fits the match because folding changes only
    // ASCII letters.
    return CFRangeMake(CF::utf16Length(haystack->view().substr(0, at)), needle->length16);
}

Boolean CFStringHasPrefix(CFStringRef string, CFStringRef prefix)
{
    // An empty prefix is never found by findBytes, so the answer for it is false; the same goes
    // for an empty suffix below.
    return CFStringFind(string, prefix, kCFCompareAnchored).location != kCFNotFound;
}

Boolean CFStringHasSuffix(CFStringRef string, CFStringRef suffix)
{
    // Both flags together limit the search to the one position where the suffix would end the
    // string.
    return CFStringFind(string, suffix, kCFCompareAnchored | kCFCompareBackwards).location != kCFNotFound;
}
