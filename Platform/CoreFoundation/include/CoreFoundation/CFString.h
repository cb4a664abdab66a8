// Strings: immutable and mutable Unicode text, stored as UTF-8; lengths and ranges count UTF-16 units.
#pragma once

#include <CoreFoundation/CFBase.h>
#include <stdarg.h>

CF_EXTERN_C_BEGIN

typedef UInt32 CFStringEncoding;
enum {
    kCFStringEncodingMacRoman = 0,
    kCFStringEncodingUnicode = 0x0100,  // UTF-16 in host byte order
    kCFStringEncodingUTF16 = 0x0100,
    kCFStringEncodingISOLatin1 = 0x0201,
    kCFStringEncodingASCII = 0x0600,
    kCFStringEncodingUTF8 = 0x08000100,
};
enum { kCFStringEncodingInvalidId = 0xffffffffU };

typedef CFOptionFlags CFStringCompareFlags;
enum {
    kCFCompareCaseInsensitive = 1,  // folds ASCII letters only
    kCFCompareBackwards = 4,        // find: the last occurrence
    kCFCompareAnchored = 8,         // find: only at the start (or the end, backwards)
};

// A constant string made once per distinct text and never freed; usable in static initialisers.
#define CFSTR(cStr) HL40CFConstantString("" cStr "")
CFStringRef HL40CFConstantString(const char* utf8);

CFTypeID CFStringGetTypeID(void);

// Creation returns NULL when the bytes are not valid in the encoding.
CFStringRef CFStringCreateWithCString(CFAllocatorRef allocator, const char* cStr, CFStringEncoding encoding);
CFStringRef CFStringCreateWithBytes(CFAllocatorRef allocator, const UInt8* bytes, CFIndex numBytes,
                                    CFStringEncoding encoding, Boolean isExternalRepresentation);
CFStringRef CFStringCreateWithCharacters(CFAllocatorRef allocator, const UniChar* chars, CFIndex numChars);
CFStringRef CFStringCreateCopy(CFAllocatorRef allocator, CFStringRef string);
CFStringRef CFStringCreateWithSubstring(CFAllocatorRef allocator, CFStringRef string, CFRange range);
// printf formats plus %@, which inserts the description of a CF object (a string's own text).
CFStringRef CFStringCreateWithFormat(CFAllocatorRef allocator, CFTypeRef formatOptions, CFStringRef format, ...);
CFStringRef CFStringCreateWithFormatAndArguments(CFAllocatorRef allocator, CFTypeRef formatOptions,
                                                 CFStringRef format, va_list arguments);

// The same formatting with %@ arguments that are not CF objects: `describeObject` returns a description of
// each that the formatter owns (and releases), or NULL for "(null)".
typedef CFStringRef (*HL40FormatDescribeCallBack)(const void* object);
CFStringRef HL40CFStringCreateWithFormatDescribing(CFStringRef format, va_list arguments,
                                                  HL40FormatDescribeCallBack describeObject);
CFMutableStringRef CFStringCreateMutable(CFAllocatorRef allocator, CFIndex maxLength);
CFMutableStringRef CFStringCreateMutableCopy(CFAllocatorRef allocator, CFIndex maxLength, CFStringRef string);
void CFStringAppend(CFMutableStringRef string, CFStringRef appended);
void CFStringAppendCString(CFMutableStringRef string, const char* cStr, CFStringEncoding encoding);
void CFStringAppendFormat(CFMutableStringRef string, CFTypeRef formatOptions, CFStringRef format, ...);

CFIndex CFStringGetLength(CFStringRef string);
UniChar CFStringGetCharacterAtIndex(CFStringRef string, CFIndex index);
void CFStringGetCharacters(CFStringRef string, CFRange range, UniChar* buffer);
// Copies the text and a terminating zero; false (and an empty buffer) when it does not fit or cannot be
// represented in the encoding.
Boolean CFStringGetCString(CFStringRef string, char* buffer, CFIndex bufferSize, CFStringEncoding encoding);
// The string's own zero-terminated bytes when they are already in the encoding, else NULL.
const char* CFStringGetCStringPtr(CFStringRef string, CFStringEncoding encoding);
CFIndex CFStringGetBytes(CFStringRef string, CFRange range, CFStringEncoding encoding, UInt8 lossByte,
                         Boolean isExternalRepresentation, UInt8* buffer, CFIndex maxBufLen, CFIndex* usedBufLen);
CFStringEncoding CFStringGetFastestEncoding(CFStringRef string);
CFStringEncoding CFStringGetSystemEncoding(void);
CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding);

// Ordering is by Unicode code point.
CFComparisonResult CFStringCompare(CFStringRef a, CFStringRef b, CFStringCompareFlags options);
CFRange CFStringFind(CFStringRef string, CFStringRef stringToFind, CFStringCompareFlags options);
Boolean CFStringHasPrefix(CFStringRef string, CFStringRef prefix);
Boolean CFStringHasSuffix(CFStringRef string, CFStringRef suffix);

CF_EXTERN_C_END
