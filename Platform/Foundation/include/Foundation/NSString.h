// Text: an immutable reference-counted string of UTF-8 whose lengths and ranges count UTF-16 units, as
// CFString's do; it converts to and from CFStringRef without copying the caller's ownership.
#pragma once

#include <Foundation/NSObject.h>
#include <CoreFoundation/CFString.h>

#include <cstdarg>
#include <string>
#include <vector>

class NSArray;

typedef struct {
    NSUInteger location;
    NSUInteger length;
} NSRange;

inline NSRange NSMakeRange(NSUInteger location, NSUInteger length)
{
    return NSRange{location, length};
}

typedef NSInteger NSComparisonResult;
enum : NSInteger { NSOrderedAscending = -1, NSOrderedSame = 0, NSOrderedDescending = 1 };

typedef NSUInteger NSStringCompareOptions;
enum : NSUInteger { NSCaseInsensitiveSearch = 1, NSBackwardsSearch = 4, NSAnchoredSearch = 8 };

typedef NSUInteger NSStringEncoding;
enum : NSUInteger { NSASCIIStringEncoding = 1, NSUTF8StringEncoding = 4, NSISOLatin1StringEncoding = 5,
                    NSUnicodeStringEncoding = 10, NSUTF16StringEncoding = 10 };

class NSString : public NSObject {
public:
    explicit NSString(std::string utf8 = std::string());
    ~NSString() override;

    // Autoreleased strings. `string` takes UTF-8; `stringWithFormat` takes printf formats plus %@ for an object's
    // description.
    static NSString* string(const std::string& utf8);
    static NSString* stringWithFormat(const char* format, ...);
    static NSString* stringWithFormatArguments(const char* format, va_list arguments);
    static NSString* stringWithCharacters(const UniChar* characters, NSUInteger length);
    // Nil when the bytes are not valid in the encoding.
    static NSString* stringWithBytes(const void* bytes, NSUInteger length, NSStringEncoding encoding);
    // Nil for NULL; the string keeps its own reference to the CF string.
    static NSString* fromCF(CFStringRef string);
    // The same text as a CFStringRef that the caller does not own: it lives as long as this string.
    CFStringRef cfString() const { return m_cf; }

    const char* UTF8String() const { return m_text.c_str(); }
    const std::string& utf8() const { return m_text; }
    // Length and indexes in UTF-16 units.
    NSUInteger length() const;
    UniChar characterAtIndex(NSUInteger index) const;
    std::u16string utf16() const;
    int intValue() const;
    NSInteger integerValue() const;
    double doubleValue() const;
    float floatValue() const { return float(doubleValue()); }
    bool boolValue() const;

    bool isEqualToString(const NSString* other) const;
    NSComparisonResult compare(const NSString* other, NSStringCompareOptions options = 0) const;
    NSComparisonResult caseInsensitiveCompare(const NSString* other) const;
    bool hasPrefix(const NSString* prefix) const;
    bool hasSuffix(const NSString* suffix) const;
    NSRange rangeOfString(const NSString* searched, NSStringCompareOptions options = 0) const;

    NSString* stringByAppendingString(const NSString* other) const;
    NSString* stringByAppendingFormat(const char* format, ...) const;
    NSString* substringWithRange(NSRange range) const;
    NSString* substringFromIndex(NSUInteger index) const;
    NSString* substringToIndex(NSUInteger index) const;
    NSString* lowercaseString() const;
    NSString* uppercaseString() const;
    NSString* stringByTrimmingWhitespace() const;
    NSString* stringByReplacingOccurrencesOfString(const NSString* target, const NSString* replacement) const;
    NSArray* componentsSeparatedByString(const NSString* separator) const;

    // Paths: "/" separated, as on the system.
    NSArray* pathComponents() const;
    static NSString* pathWithComponents(const NSArray* components);
    NSString* lastPathComponent() const;
    NSString* stringByDeletingLastPathComponent() const;
    NSString* stringByAppendingPathComponent(const NSString* component) const;
    NSString* pathExtension() const;
    NSString* stringByDeletingPathExtension() const;
    NSString* stringByAppendingPathExtension(const NSString* extension) const;
    bool isAbsolutePath() const;
    // "~" and "~/..." become the current user's home (NSHomeDirectory, which follows the preference root).
    NSString* stringByExpandingTildeInPath() const;
    // Expands the tilde, removes "." components, empty components and trailing slashes, and resolves ".."
    // against the components before it in an absolute path.
    NSString* stringByStandardizingPath() const;

    NSString* description() const override;
    bool isEqual(const NSObject* other) const override;
    NSUInteger hash() const override;
    CFTypeRef copyPropertyList() const override;

private:
    std::string m_text;
    CFStringRef m_cf;
};

// A literal string made once per distinct text and never freed (retain and release do nothing to it).
NSString* HL40NSConstantString(const char* utf8);
#define NSSTR(text) HL40NSConstantString("" text "")
