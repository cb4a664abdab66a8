// Strings: the text in UTF-8 beside the CF string that does the UTF-16 counting.
#include <Foundation/NSString.h>

#include <Foundation/NSArray.h>
#include <Foundation/NSException.h>

#include "Constants.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>

namespace {

// Text that is not UTF-8 keeps its ASCII and loses the rest (in `text` too), rather than leaving the string
// unusable.
CFStringRef createCF(std::string& text)
{
    CFStringRef string = CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(text.data()),
                                                 CFIndex(text.size()), kCFStringEncodingUTF8, false);
    if (!string) {
        // Bytes of multi-byte sequences are 0x80 or above, so each bad or non-ASCII byte becomes
        // one question mark: the bytes 61 C3 28 turn into "a?(". What remains is ASCII, which is
        // valid UTF-8 for the second attempt.
        for (char& c : text)
            c = (unsigned char)c < 0x80 ? c : '?';
        string = CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(text.data()),
                                         CFIndex(text.size()), kCFStringEncodingUTF8, false);
    }
    return string;
}

std::string textOf(CFStringRef string)
{
    CFIndex length = CFStringGetLength(string);
    // This is an upper bound for the UTF-8 size; the resize below cuts the buffer to the bytes
    // really written.
    CFIndex size = CFStringGetMaximumSizeForEncoding(length, kCFStringEncodingUTF8) + 1;
    std::string text(size_t(size), '\0');
    CFIndex used = 0;
    CFStringGetBytes(string, CFRangeMake(0, length), kCFStringEncodingUTF8, 0, false,
                     reinterpret_cast<UInt8*>(text.data()), size, &used);
    text.resize(size_t(used));
    return text;
}

// Takes over the caller's reference: the text is copied into an autoreleased NSString and the CF
// string is released. Null passes through, so a failed CF create call can be handed in directly.
NSString* fromOwnedCF(CFStringRef string)
{
    if (!string)
        return nullptr;
    NSString* result = NSString::fromCF(string);
    CFRelease(string);
    return result;
}

// Callback that supplies the text of objects in a format. The cast is unchecked, so such an
// argument must point to an NSObject. The result is retained because description only lends its
// string.
CFStringRef describeObject(const void* object)
{
    if (!object)
        return nullptr;
    NSString* description = static_cast<const NSObject*>(object)->description();
    return description ? static_cast<CFStringRef>(CFRetain(description->cfString())) : nullptr;
}

}  // namespace

// createCF takes m_text by reference and may change it, so m_text must be declared before m_cf in
// the class; members are initialized in declaration order.
NSString::NSString(std::string utf8) : m_text(std::move(utf8)), m_cf(createCF(m_text)) {}

NSString::~NSString()
{
    CFRelease(m_cf);
}

NSString* NSString::string(const std::string& utf8)
{
    return NSAutoreleased<NSString>(utf8);
}

NSString* NSString::stringWithFormat(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    NSString* result = stringWithFormatArguments(format, arguments);
    va_end(arguments);
    return result;
}

NSString* NSString::stringWithFormatArguments(const char* format, va_list arguments)
{
    // A copy is needed because createCF may rewrite its argument. A null format counts as an empty
    // one.
    std::string formatText = format ? format : "";
    CFStringRef pattern = createCF(formatText);
    CFStringRef text = HL40CFStringCreateWithFormatDescribing(pattern, arguments, describeObject);
    CFRelease(pattern);
    return fromOwnedCF(text);
}

NSString* NSString::stringWithCharacters(const UniChar* characters, NSUInteger length)
{
    return fromOwnedCF(CFStringCreateWithCharacters(nullptr, characters, CFIndex(length)));
}

NSString* NSString::stringWithBytes(const void* bytes, NSUInteger length, NSStringEncoding encoding)
{
    // Encodings not listed below are read as UTF-8.
    CFStringEncoding cfEncoding = kCFStringEncodingUTF8;
    switch (encoding) {
    case NSASCIIStringEncoding: cfEncoding = kCFStringEncodingASCII; break;
    case NSISOLatin1StringEncoding: cfEncoding = kCFStringEncodingISOLatin1; break;
    case NSUTF16StringEncoding: cfEncoding = kCFStringEncodingUTF16; break;
    default: break;
    }
    // The last argument lets a byte order mark count, for UTF-16 only. Bytes that do not fit the
    // encoding give null here, whereas the constructor replaces them.
    return fromOwnedCF(CFStringCreateWithBytes(nullptr, static_cast<const UInt8*>(bytes), CFIndex(length),
                                               cfEncoding, encoding == NSUTF16StringEncoding));
}

NSString* NSString::fromCF(CFStringRef string)
{
    if (!string)
        return nullptr;
    return NSAutoreleased<NSString>(textOf(string));
}

NSUInteger NSString::length() const
{
    // Counts UTF-16 units and not the bytes of m_text: "é" as one code point is 1 unit but 2
    // bytes, and a character beyond U+FFFF is 2 units and 4 bytes. Indexes and ranges in the
    // public methods use these units.
    return NSUInteger(CFStringGetLength(m_cf));
}

UniChar NSString::characterAtIndex(NSUInteger index) const
{
    // An index equal to the length is already out of range.
    if (index >= length())
        NSException::raise(NSRangeException, "characterAtIndex: index %lu beyond length %lu", index, length());
    return CFStringGetCharacterAtIndex(m_cf, CFIndex(index));
}

std::u16string NSString::utf16() const
{
    std::u16string units(length(), u'\0');
    CFStringGetCharacters(m_cf, CFRangeMake(0, CFIndex(units.size())), reinterpret_cast<UniChar*>(units.data()));
    return units;
}

int NSString::intValue() const
{
    // Reads the leading number and ignores what follows: "12abc" gives 12, "abc" gives 0 and
    // "3000000000" is clamped to 2147483647.
    return int(std::clamp<long long>(std::strtoll(m_text.c_str(), nullptr, 10), INT_MIN, INT_MAX));
}

NSInteger NSString::integerValue() const
{
    return NSInteger(std::strtoll(m_text.c_str(), nullptr, 10));
}

double NSString::doubleValue() const
{
    return std::strtod(m_text.c_str(), nullptr);
}

// After leading blanks, a first letter of Y or T in either case means true. Otherwise an optional
// sign and any zeros are skipped and the next character must be 1 to 9: "-007" is true, while
// "000" and "0x1" are false.
bool NSString::boolValue() const
{
    size_t start = m_text.find_first_not_of(" \t\n");
    if (start == std::string::npos)
        return false;
    char c = m_text[start];
    if (c == 'Y' || c == 'y' || c == 'T' || c == 't')
        return true;
    if (c == '+' || c == '-')
        ++start;
    size_t digit = m_text.find_first_not_of('0', start);
    return digit != std::string::npos && m_text[digit] >= '1' && m_text[digit] <= '9';
}

bool NSString::isEqualToString(const NSString* other) const
{
    // Compares bytes, so an "é" written as one code point differs from an "e" with a combining
    // accent.
    return other && other->m_text == m_text;
}

NSComparisonResult NSString::compare(const NSString* other, NSStringCompareOptions options) const
{
    if (!other)
        return NSOrderedDescending;
    // Only the case option reaches CF. The cast relies on both result enums using the same values.
    return NSComparisonResult(CFStringCompare(m_cf, other->m_cf, options & NSCaseInsensitiveSearch));
}

NSComparisonResult NSString::caseInsensitiveCompare(const NSString* other) const
{
    return compare(other, NSCaseInsensitiveSearch);
}

bool NSString::hasPrefix(const NSString* prefix) const
{
    // compare clips to the end of the text, so a prefix longer than the string is simply unequal.
    // An empty prefix matches.
    return prefix && m_text.compare(0, prefix->m_text.size(), prefix->m_text) == 0;
}

bool NSString::hasSuffix(const NSString* suffix) const
{
    // The size check comes first because the subtraction would wrap for a longer suffix.
    return suffix && m_text.size() >= suffix->m_text.size() &&
           m_text.compare(m_text.size() - suffix->m_text.size(), suffix->m_text.size(), suffix->m_text) == 0;
}

NSRange NSString::rangeOfString(const NSString* searched, NSStringCompareOptions options) const
{
    // An empty search text is reported as not found. A match is given in UTF-16 units, ready for
    // substringWithRange.
    if (!searched || searched->m_text.empty())
        return NSMakeRange(NSUInteger(NSNotFound), 0);
    CFRange found = CFStringFind(m_cf, searched->m_cf, options);
    if (found.location == kCFNotFound)
        return NSMakeRange(NSUInteger(NSNotFound), 0);
    return NSMakeRange(NSUInteger(found.location), NSUInteger(found.length));
}

NSString* NSString::stringByAppendingString(const NSString* other) const
{
    return string(m_text + (other ? other->m_text : std::string()));
}

NSString* NSString::stringByAppendingFormat(const char* format, ...) const
{
    va_list arguments;
    va_start(arguments, format);
    NSString* tail = stringWithFormatArguments(format, arguments);
    va_end(arguments);
    return stringByAppendingString(tail);
}

NSString* NSString::substringWithRange(NSRange range) const
{
    // Subtracting instead of adding location and length avoids overflow, and the first test keeps
    // the subtraction from wrapping. With length 5, {5, 0} is valid and {3, 3} raises.
    if (range.location > length() || range.length > length() - range.location)
        NSException::raise(NSRangeException, "substringWithRange: {%lu, %lu} beyond length %lu", range.location,
                           range.length, length());
    return fromOwnedCF(
        CFStringCreateWithSubstring(nullptr, m_cf, CFRangeMake(CFIndex(range.location), CFIndex(range.length))));
}

NSString* NSString::substringFromIndex(NSUInteger index) const
{
    // An index past the end gets length 0 so that the subtraction cannot wrap; substringWithRange
    // then raises for the location.
    return substringWithRange(NSMakeRange(index, index <= length() ? length() - index : 0));
}

NSString* NSString::substringToIndex(NSUInteger index) const
{
    return substringWithRange(NSMakeRange(0, index));
}

NSString* NSString::lowercaseString() const
{
    std::string text = m_text;
    // Changes ASCII letters only. Bytes of multi-byte characters fall outside the range, so the
    // text stays valid UTF-8 and "É" keeps its case.
    std::transform(text.begin(), text.end(), text.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; });
    return string(text);
}

NSString* NSString::uppercaseString() const
{
    std::string text = m_text;
    std::transform(text.begin(), text.end(), text.begin(), [](char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; });
    return string(text);
}

NSString* NSString::stringByTrimmingWhitespace() const
{
    size_t first = m_text.find_first_not_of(" \t\r\n");
    // Blank text has to leave here, since substr throws when given npos as its start.
    if (first == std::string::npos)
        return string("");
    size_t last = m_text.find_last_not_of(" \t\r\n");
    return string(m_text.substr(first, last - first + 1));
}

NSString* NSString::stringByReplacingOccurrencesOfString(const NSString* target, const NSString* replacement) const
{
    // An empty target would match at every position without moving forward, and the loop below
    // would not end.
    if (!target || target->m_text.empty())
        return string(m_text);
    const std::string& with = replacement ? replacement->m_text : std::string();
    std::string out;
    size_t at = 0;
    // The search goes on behind each match in the original text, so inserted text is not searched
    // again: replacing "aa" by "b" in "aaa" gives "ba".
    for (size_t found; (found = m_text.find(target->m_text, at)) != std::string::npos; at = found + target->m_text.size())
        out += m_text.substr(at, found - at) + with;
    return string(out + m_text.substr(at));
}

NSArray* NSString::componentsSeparatedByString(const NSString* separator) const
{
    NSMutableArray* parts = NSMutableArray::array();
    if (!separator || separator->m_text.empty()) {
        parts->addObject(string(m_text));
        return parts;
    }
    // Gives one part more than there are separators, keeping empty ones: "a,,b" splits into "a",
    // "" and "b", and empty text gives a single empty part.
    size_t at = 0;
    for (size_t found; (found = m_text.find(separator->m_text, at)) != std::string::npos;
         at = found + separator->m_text.size())
        parts->addObject(string(m_text.substr(at, found - at)));
    parts->addObject(string(m_text.substr(at)));
    return parts;
}

NSString* NSString::description() const
{
    // Returns the object itself without a new reference, so it lives only as long as the receiver
    // does.
    return const_cast<NSString*>(this);
}

bool NSString::isEqual(const NSObject* other) const
{
    auto* string = dynamic_cast<const NSString*>(other);
    return string && isEqualToString(string);
}

NSUInteger NSString::hash() const
{
    // Hashes the same bytes that isEqualToString compares, so equal strings hash alike.
    return NSUInteger(std::hash<std::string>()(m_text));
}

CFTypeRef NSString::copyPropertyList() const
{
    return CFStringCreateCopy(nullptr, m_cf);
}

NSString* HL40NSConstantString(const char* utf8)
{
    // Keeps one object per distinct text, so equal constants share a pointer. Function-local
    // statics are ready even for calls made during static initialization, and the map is never
    // destroyed, so its entries stay usable during exit.
    static std::mutex lock;
    static auto* constants = new std::map<std::string, NSString*>();
    std::lock_guard<std::mutex> hold(lock);
    // A new text gets a null entry, which is filled through this reference while the lock is held.
    // The object is immortal before another thread can get it.
    NSString*& constant = (*constants)[utf8];
    if (!constant) {
        constant = new NSString(utf8);
        Foundation::makeImmortal(constant);
    }
    return constant;
}
