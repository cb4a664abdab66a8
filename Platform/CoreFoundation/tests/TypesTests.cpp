// CF objects: reference counting, strings, numbers, data and the collections with their callbacks.
#include "CFTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using CFTest::makeString;
using CFTest::Ref;
using CFTest::text;

// Counts who holds the string. Ref owns the reference from creation, the array and the dictionary
// each add one under the CFType callbacks, and the inner scope ends first so that the final checks
// see what the containers gave back.
TEST(CFTypes, CollectionsRetainTheirValuesAndReleaseThemOnRemoval)
{
    Ref<CFStringRef> value(makeString("value"));
    Ref<CFStringRef> key(makeString("key"));
    ASSERT_EQ(CFGetRetainCount(value), 1);
    {
        Ref<CFMutableArrayRef> array(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
        Ref<CFMutableDictionaryRef> dictionary(CFDictionaryCreateMutable(
            nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
        CFArrayAppendValue(array, value);
        CFDictionarySetValue(dictionary, key, value);
        EXPECT_EQ(CFGetRetainCount(value), 3);
        // Removal must drop only the array's reference. The count goes from 3 to 2: the Ref and
        // the dictionary still hold the value.
        CFArrayRemoveValueAtIndex(array, 0);
        EXPECT_EQ(CFGetRetainCount(value), 2);
        CFArrayAppendValue(array, value);
        // A copied array retains its elements for itself. The second append brings the count to 3
        // and the copy to 4, and leaving the scope takes all three container references away
        // again.
        Ref<CFArrayRef> copy(CFArrayCreateCopy(nullptr, array));
        EXPECT_EQ(CFGetRetainCount(value), 4);
    }
    EXPECT_EQ(CFGetRetainCount(value), 1);
    EXPECT_EQ(CFGetRetainCount(key), 1);
}

// Constants live as long as the program, so unbalanced releases must not destroy them. An ordinary
// object with one reference would be gone after the same calls.
TEST(CFTypes, ConstantsIgnoreReferenceCountingAndAreShared)
{
    CFStringRef a = CFSTR("section");
    // Compares pointers, not text: two CFSTR uses with the same characters must yield one object.
    EXPECT_EQ(a, CFSTR("section"));
    CFRetain(a);
    CFRelease(a);
    // One release more than the retains. The text is read afterwards to show that the constant
    // outlived it.
    CFRelease(a);
    EXPECT_EQ(text(a), "section");
    CFRelease(kCFBooleanTrue);
    EXPECT_TRUE(CFBooleanGetValue(kCFBooleanTrue));
    EXPECT_EQ(CFGetTypeID(kCFNull), CFNullGetTypeID());
}

// One row of the decoding table. The bytes go in under the encoding, and the result is checked
// both by its length in UTF-16 units and by its UTF-8 form, because the two differ: Grüße is 5
// units but 7 bytes.
struct StringCase {
    const char* name;
    std::string bytes;
    CFStringEncoding encoding;
    CFIndex length;      // UTF-16 units, or -1 when creation must fail
    std::string utf8;    // what the string holds
};

TEST(CFTypes, StringsDecodeEachEncodingIntoTheSameText)
{
    // Literals are split before an e because a hex escape takes every hex digit that follows, so
    // \x9Fe would be read as one escape. The refused rows cover a byte above 0x7F in ASCII, a
    // slash spread over two bytes (C0 AF), a three-byte sequence cut after two bytes, and the
    // surrogate U+D800 written as UTF-8.
    const StringCase cases[] = {
        {"ascii", "Velnor HL40", kCFStringEncodingASCII, 11, "Velnor HL40"},
        {"utf8", "Gr\xC3\xBC\xC3\x9F" "e", kCFStringEncodingUTF8, 5, "Gr\xC3\xBC\xC3\x9F" "e"},
        {"utf8 outside the BMP", "\xF0\x9F\x8E\xA5", kCFStringEncodingUTF8, 2, "\xF0\x9F\x8E\xA5"},
        {"latin1", "Gr\xFC\xDF" "e", kCFStringEncodingISOLatin1, 5, "Gr\xC3\xBC\xC3\x9F" "e"},
        {"macroman", "\x8A\xA5", kCFStringEncodingMacRoman, 2, "\xC3\xA4\xE2\x80\xA2"},
        {"ascii refuses high bytes", "caf\xE9", kCFStringEncodingASCII, -1, ""},
        {"overlong utf8", "\xC0\xAF", kCFStringEncodingUTF8, -1, ""},
        {"truncated utf8", "ab\xE2\x82", kCFStringEncodingUTF8, -1, ""},
        {"utf8 surrogate", "\xED\xA0\x80", kCFStringEncodingUTF8, -1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Ref<CFStringRef> string(CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(c.bytes.data()),
                                                        CFIndex(c.bytes.size()), c.encoding, false));
        // Refused input must give null, and the loop moves on here because the calls below need a
        // real string.
        if (c.length < 0) {
            EXPECT_EQ(string.ref, nullptr);
            continue;
        }
        ASSERT_NE(string.ref, nullptr);
        EXPECT_EQ(CFStringGetLength(string), c.length);
        EXPECT_EQ(text(string), c.utf8);
        // And back into the encoding it came from.
        char buffer[64];
        // Sized for the longest row, 11 characters and the zero. The output must match the
        // original bytes, so a row added here has to survive the round trip in its own encoding.
        ASSERT_TRUE(CFStringGetCString(string, buffer, sizeof(buffer), c.encoding));
        EXPECT_EQ(std::string(buffer), c.bytes);
    }
}

// Covers the ways of getting characters out of a string: copying with conversion, which can fail,
// borrowing a pointer, and reading raw UTF-16 units.
TEST(CFTypes, GetCStringRefusesTooSmallBuffersAndUnrepresentableText)
{
    Ref<CFStringRef> string(makeString("Gr\xC3\xBC\xC3\x9F" "e"));
    char buffer[8];
    EXPECT_TRUE(CFStringGetCString(string, buffer, 8, kCFStringEncodingUTF8));  // 7 bytes and the zero
    EXPECT_FALSE(CFStringGetCString(string, buffer, 7, kCFStringEncodingUTF8));
    // The successful call above left the whole text in the buffer, so an empty string here shows
    // that the failing call wrote a terminator at the front.
    EXPECT_STREQ(buffer, "");
    EXPECT_FALSE(CFStringGetCString(string, buffer, 8, kCFStringEncodingASCII));
    EXPECT_STREQ(CFStringGetCStringPtr(string, kCFStringEncodingUTF8), "Gr\xC3\xBC\xC3\x9F" "e");
    // The borrowed pointer is null for an encoding in which the string has no ready form, even
    // though MacRoman can represent this text. A caller must then fall back on CFStringGetCString.
    EXPECT_EQ(CFStringGetCStringPtr(string, kCFStringEncodingMacRoman), nullptr);

    UniChar units[3];
    Ref<CFStringRef> emoji(makeString("a\xF0\x9F\x8E\xA5"));
    // The emoji is U+1F3A5. Less 0x10000 that is 0xF3A5, whose upper ten bits 0x3C give 0xD83C and
    // whose lower ten bits 0x3A5 give 0xDFA5. With the letter a in front, three units are needed.
    CFStringGetCharacters(emoji, CFRangeMake(0, 3), units);
    EXPECT_EQ(units[1], 0xD83C);
    EXPECT_EQ(units[2], 0xDFA5);
    Ref<CFStringRef> back(CFStringCreateWithCharacters(nullptr, units, 3));
    EXPECT_TRUE(CFEqual(back, emoji));
}

// Positions in the domain string: the prefix com.velnor.kdt. fills units 0 to 14, the capitalised
// Velnor starts at 15, é sits at 27 and WX at 35. Changing the text moves the numbers below.
TEST(CFTypes, StringsCompareAndFindInUtf16Units)
{
    Ref<CFStringRef> domain(makeString("com.velnor.kdt.Velnor HL40 \xC3\xA9" "dition WX"));
    // When one string is the beginning of the other, the shorter sorts first. Without options
    // letters compare by code, so a (0x61) comes after A (0x41).
    EXPECT_EQ(CFStringCompare(CFSTR("Velnor HL40"), CFSTR("Velnor HL40 Tesk"), 0), kCFCompareLessThan);
    EXPECT_EQ(CFStringCompare(CFSTR("abc"), CFSTR("ABC"), 0), kCFCompareGreaterThan);
    EXPECT_EQ(CFStringCompare(CFSTR("abc"), CFSTR("ABC"), kCFCompareCaseInsensitive), kCFCompareEqualTo);

    CFRange wx = CFStringFind(domain, CFSTR("WX"), 0);
    EXPECT_EQ(wx.location, 35);  // after the two-byte é, counted as one unit
    EXPECT_EQ(wx.length, 2);
    // The word occurs at 4 in lower case and at 15 with a capital. Searching backwards and
    // ignoring case must find the later one.
    EXPECT_EQ(CFStringFind(domain, CFSTR("velnor"), kCFCompareBackwards | kCFCompareCaseInsensitive).location, 15);
    // An anchored search may match only at the start of the range, where the string has com, so
    // the occurrence at 15 does not count.
    EXPECT_EQ(CFStringFind(domain, CFSTR("Velnor"), kCFCompareAnchored).location, kCFNotFound);
    EXPECT_TRUE(CFStringHasPrefix(domain, CFSTR("com.velnor.kdt.")));
    EXPECT_TRUE(CFStringHasSuffix(domain, CFSTR(" WX")));
    Ref<CFStringRef> edition(CFStringCreateWithSubstring(nullptr, domain, CFRangeMake(27, 7)));
    EXPECT_EQ(text(edition), "\xC3\xA9" "dition");
}

// Checks formatting into a new string and onto the end of a mutable one, with C values and CF
// objects mixed in a single argument list.
TEST(CFTypes, FormatsPrintfConversionsAndObjects)
{
    Ref<CFStringRef> name(makeString("Velnor HL40"));
    int32_t profile = 7;
    Ref<CFNumberRef> number(CFNumberCreate(nullptr, kCFNumberSInt32Type, &profile));
    // The Ref objects are passed as .ref because variadic arguments get no conversion to the
    // parameter type; %@ needs the bare pointer. The width in %5.2f pads 1.50 with one space, and
    // 1LL << 40 needs more than 32 bits.
    Ref<CFStringRef> formatted(CFStringCreateWithFormat(nullptr, nullptr, CFSTR("com.velnor.kdt.%@ %s|%5.2f|%lld|%@|%%"),
                                                        name.ref, "WX", 1.5, 1LL << 40, number.ref));
    EXPECT_EQ(text(formatted), "com.velnor.kdt.Velnor HL40 WX| 1.50|1099511627776|7|%");

    Ref<CFMutableStringRef> growing(CFStringCreateMutable(nullptr, 0));
    CFStringAppendCString(growing, "com.velnor.kdt.", kCFStringEncodingUTF8);
    CFStringAppend(growing, name);
    CFStringAppendFormat(growing, nullptr, CFSTR(" %@"), CFSTR("QE"));
    EXPECT_EQ(text(growing), "com.velnor.kdt.Velnor HL40 QE");
    // The copy of a mutable string must be independent of it, so the exclamation mark appended
    // next may not show up in it.
    Ref<CFStringRef> frozen(CFStringCreateCopy(nullptr, growing));
    CFStringAppendCString(growing, "!", kCFStringEncodingUTF8);
    EXPECT_EQ(text(frozen), "com.velnor.kdt.Velnor HL40 QE");
}

// One conversion: make creates the number, getAs is the type it is read back as, exact is the
// expected return of CFNumberGetValue, and expected is the value written even when the conversion
// loses something.
struct NumberCase {
    const char* name;
    CFNumberRef (*make)();
    CFNumberType getAs;
    bool exact;
    double expected;
};

// CFNumberCreate reads through an untyped pointer as many bytes as the type constant calls for, so
// T must have exactly that size. The value is a template argument so that every instance has the
// plain signature that NumberCase::make takes.
template <class T, CFNumberType type, long long value>
CFNumberRef makeInteger()
{
    T v = static_cast<T>(value);
    return CFNumberCreate(nullptr, type, &v);
}

// The value is given as a ratio of integers, 3 and 2 for 1.5. Converting the numerator first keeps
// the division from truncating to 1. The variable is a double, so the type must be a 64-bit one.
template <CFNumberType type, int numerator, int denominator>
CFNumberRef makeReal()
{
    double v = double(numerator) / denominator;
    return CFNumberCreate(nullptr, type, &v);
}

// Each case hands CFNumberGetValue a variable of the width it will write; a narrower one would be
// overrun. The result is widened to double so that one table can hold every expectation, and types
// not listed are read as double.
double read(CFNumberRef number, CFNumberType type, bool& exact)
{
    switch (type) {
    case kCFNumberSInt8Type: { int8_t v = 0; exact = CFNumberGetValue(number, type, &v); return v; }
    case kCFNumberSInt16Type: { int16_t v = 0; exact = CFNumberGetValue(number, type, &v); return v; }
    case kCFNumberSInt32Type: { int32_t v = 0; exact = CFNumberGetValue(number, type, &v); return v; }
    case kCFNumberSInt64Type: { int64_t v = 0; exact = CFNumberGetValue(number, type, &v); return double(v); }
    case kCFNumberFloat32Type: { float v = 0; exact = CFNumberGetValue(number, type, &v); return v; }
    default: { double v = 0; exact = CFNumberGetValue(number, type, &v); return v; }
    }
}

TEST(CFTypes, NumbersConvertAndSayWhetherTheConversionWasExact)
{
    // Narrowing keeps the low bits: 3000000000 - 4294967296 = -1294967296, and 300 - 256 = 44.
    // Reals lose their fraction, so 1.5 gives 1, while -2.0 converts exactly. A double has 53 bits
    // of precision, so 2^53+1 rounds to 2^53 and counts as inexact.
    const NumberCase cases[] = {
        {"int32 as int32", makeInteger<int32_t, kCFNumberSInt32Type, -5>, kCFNumberSInt32Type, true, -5},
        {"3000000000 as int32", makeInteger<int64_t, kCFNumberSInt64Type, 3000000000LL>, kCFNumberSInt32Type, false,
         -1294967296.0},
        {"3000000000 as int64", makeInteger<int64_t, kCFNumberSInt64Type, 3000000000LL>, kCFNumberSInt64Type, true,
         3000000000.0},
        {"300 as int8", makeInteger<int16_t, kCFNumberSInt16Type, 300>, kCFNumberSInt8Type, false, 44},
        {"1.5 as int32", makeReal<kCFNumberFloat64Type, 3, 2>, kCFNumberSInt32Type, false, 1},
        {"-2.0 as int16", makeReal<kCFNumberFloat64Type, -2, 1>, kCFNumberSInt16Type, true, -2},
        {"0.1 as float32", makeReal<kCFNumberFloat64Type, 1, 10>, kCFNumberFloat32Type, false, double(0.1f)},
        {"2^53+1 as double", makeInteger<int64_t, kCFNumberSInt64Type, (1LL << 53) + 1>, kCFNumberFloat64Type, false,
         9007199254740992.0},
        {"char as double", makeInteger<char, kCFNumberCharType, 65>, kCFNumberDoubleType, true, 65},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Ref<CFNumberRef> number(c.make());
        bool exact = false;
        // The call to read also sets exact, so this check has to come before the next.
        EXPECT_EQ(read(number, c.getAs, exact), c.expected);
        EXPECT_EQ(exact, c.exact);
    }
    Ref<CFNumberRef> one(makeInteger<int32_t, kCFNumberSInt32Type, 1>());
    Ref<CFNumberRef> oneReal(makeReal<kCFNumberFloat64Type, 1, 1>());
    // The ratio 3 to 2 makes this 1.5, which is why one compares as less.
    Ref<CFNumberRef> half(makeReal<kCFNumberFloat64Type, 3, 2>());
    EXPECT_TRUE(CFEqual(one, oneReal));
    // Equal objects must hash alike, or an integer key could not be found through an equal real
    // one.
    EXPECT_EQ(CFHash(one), CFHash(oneReal));
    EXPECT_EQ(CFNumberCompare(one, half, nullptr), kCFCompareLessThan);
    EXPECT_EQ(CFNumberGetType(one), kCFNumberSInt32Type);
    EXPECT_TRUE(CFNumberIsFloatType(half));
}

// Add acts only on a missing key and replace only on a present one. The key is a mutable string on
// purpose, to show that later edits to it do not reach the entry.
TEST(CFTypes, DictionariesFollowAddReplaceAndSetAndCopyStringKeys)
{
    Ref<CFMutableDictionaryRef> dictionary(CFDictionaryCreateMutable(nullptr, 0, &kCFCopyStringDictionaryKeyCallBacks,
                                                                     &kCFTypeDictionaryValueCallBacks));
    Ref<CFMutableStringRef> key(CFStringCreateMutableCopy(nullptr, 0, CFSTR("still_mode")));
    CFDictionaryAddValue(dictionary, key, kCFBooleanTrue);
    CFDictionaryAddValue(dictionary, key, kCFBooleanFalse);     // present: ignored
    CFDictionaryReplaceValue(dictionary, CFSTR("absent"), kCFBooleanFalse);  // absent: ignored
    CFStringAppendCString(key, "_changed", kCFStringEncodingUTF8);  // the dictionary kept its own copy
    EXPECT_EQ(CFDictionaryGetCount(dictionary), 1);
    EXPECT_EQ(CFDictionaryGetValue(dictionary, CFSTR("still_mode")), kCFBooleanTrue);
    CFDictionaryReplaceValue(dictionary, CFSTR("still_mode"), kCFBooleanFalse);
    EXPECT_EQ(CFDictionaryGetValue(dictionary, CFSTR("still_mode")), kCFBooleanFalse);

    // Equal content built another way is equal; an immutable copy refuses changes.
    const void* keys[] = {CFSTR("still_mode")};
    const void* values[] = {kCFBooleanFalse};
    // Built with callbacks that retain keys instead of copying them, yet it must still equal the
    // other dictionary, since the entries are the same.
    Ref<CFDictionaryRef> literal(CFDictionaryCreate(nullptr, keys, values, 1, &kCFTypeDictionaryKeyCallBacks,
                                                    &kCFTypeDictionaryValueCallBacks));
    EXPECT_TRUE(CFEqual(literal, dictionary));
    // The cast only gets past the compiler. The object itself must turn the change down, leaving
    // its count at 1.
    CFDictionarySetValue(const_cast<CFMutableDictionaryRef>(literal.ref), CFSTR("x"), kCFNull);
    EXPECT_EQ(CFDictionaryGetCount(literal), 1);
    CFDictionaryRemoveValue(dictionary, CFSTR("still_mode"));
    EXPECT_FALSE(CFEqual(literal, dictionary));
}

// Out-of-range reads give null and out-of-range changes do nothing, so the count at the end tells
// which calls took effect.
TEST(CFTypes, ArraysRefuseIndexesOutsideThemWithoutHarm)
{
    const void* values[] = {CFSTR("a"), CFSTR("b")};
    Ref<CFArrayRef> fixed(CFArrayCreate(nullptr, values, 2, &kCFTypeArrayCallBacks));
    Ref<CFMutableArrayRef> array(CFArrayCreateMutableCopy(nullptr, 0, fixed));
    EXPECT_EQ(CFArrayGetValueAtIndex(array, 2), nullptr);
    EXPECT_EQ(CFArrayGetValueAtIndex(array, -1), nullptr);
    CFArrayRemoveValueAtIndex(array, 5);
    // An index equal to the count is valid for insertion and appends: a, b becomes a, b, c.
    // Inserting z at 0 then shifts everything, which puts c at index 3.
    CFArrayInsertValueAtIndex(array, 2, CFSTR("c"));
    CFArrayInsertValueAtIndex(array, 0, CFSTR("z"));
    CFArraySetValueAtIndex(array, 9, CFSTR("never"));
    EXPECT_EQ(CFArrayGetCount(array), 4);
    EXPECT_EQ(CFArrayGetFirstIndexOfValue(array, CFRangeMake(0, 4), CFSTR("c")), 3);
    // A range is a start and a length, so (0, 3) covers indexes 0 to 2 and stops just before c.
    EXPECT_FALSE(CFArrayContainsValue(array, CFRangeMake(0, 3), CFSTR("c")));
    CFArrayAppendValue(const_cast<CFMutableArrayRef>(fixed.ref), CFSTR("d"));  // immutable: refused
    EXPECT_EQ(CFArrayGetCount(fixed), 2);
}

// An empty data object must still give a usable pointer, so callers can pass it on without a
// special case for length 0.
TEST(CFTypes, DataGrowsAndNeverHandsOutNull)
{
    Ref<CFMutableDataRef> data(CFDataCreateMutable(nullptr, 0));
    EXPECT_NE(CFDataGetBytePtr(data), nullptr);
    const UInt8 bytes[] = {1, 2, 3};
    CFDataAppendBytes(data, bytes, 3);
    CFDataSetLength(data, 5);
    // Filled with nines so that the zeros expected at the end can only come from the bytes added
    // when the length grew from 3 to 5.
    UInt8 out[5] = {9, 9, 9, 9, 9};
    CFDataGetBytes(data, CFRangeMake(0, 5), out);
    EXPECT_EQ(std::memcmp(out, "\1\2\3\0\0", 5), 0);
    Ref<CFDataRef> copy(CFDataCreateCopy(nullptr, data));
    CFDataSetLength(data, 1);
    EXPECT_EQ(CFDataGetLength(copy), 5);
}

// The keys are given as b, a but printed as a, b, so the expected output relies on sorted keys.
// Each level of nesting indents by four more spaces.
TEST(CFTypes, ShowWritesStringsAsTextAndOtherObjectsAsDescriptions)
{
    const void* keys[] = {CFSTR("b"), CFSTR("a")};
    const void* inner[] = {CFSTR("x"), kCFBooleanTrue};
    Ref<CFArrayRef> array(CFArrayCreate(nullptr, inner, 2, &kCFTypeArrayCallBacks));
    const void* values[] = {array.ref, CFSTR("text")};
    Ref<CFDictionaryRef> dictionary(CFDictionaryCreate(nullptr, keys, values, 2, &kCFTypeDictionaryKeyCallBacks,
                                                       &kCFTypeDictionaryValueCallBacks));
    // Capturing must begin before the first CFShow, whose output goes to standard error; fetching
    // the text ends the capture.
    testing::internal::CaptureStderr();
    CFShow(CFSTR("CPreferenceDict::SetInt32: Dictionnary not loaded"));
    CFShow(dictionary);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "CPreferenceDict::SetInt32: Dictionnary not loaded\n"
              "{\n    a = text;\n    b = (\n        x,\n        true\n    );\n}\n");
}

}  // namespace
