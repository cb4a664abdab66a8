// Binary property lists: round trips of every type, files written by another tool, and damaged documents
// refused with an error.
#include "CFTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using CFTest::bytesOf;
using CFTest::dataOf;
using CFTest::makeString;
using CFTest::number;
using CFTest::put;
using CFTest::Ref;
using CFTest::text;

// Turns property lists into bytes and back, and compares whole trees with CFEqual. One hand-built
// tree is the reference: it is matched against two fixture files, widened with extreme values for
// the round trip, and serialised as the good document that gets truncated. Damaged input comes
// from a small writer that lays out objects, offset table and trailer by hand, so that one field
// at a time can be wrong. Reads pass through one helper that takes a byte string. A fixture that
// can't be opened gives an empty string, which shows up as a failed read.
std::string fixture(const char* name)
{
    std::ifstream in(std::string(HL40_TEST_FIXTURES) + "/" + name, std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

// The data object is released on return, while the list and any error belong to the caller.
// Callers keep both in a Ref, passing the address of its ref field for the error.
CFPropertyListRef read(const std::string& bytes, CFOptionFlags options, CFPropertyListFormat* format,
                       CFErrorRef* error)
{
    Ref<CFDataRef> data(dataOf(bytes));
    return CFPropertyListCreateWithData(nullptr, data, options, format, error);
}

// The tree that tests/fixtures/make-fixtures.py writes.
CFDictionaryRef fixtureTree()
{
    // Returns an owned reference. Capacity 0 sets no limit, and the type callbacks make the
    // dictionary retain its keys and values and compare them by content, which CFEqual on the
    // whole tree needs.
    CFMutableDictionaryRef tree =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    put(tree, "name", makeString("Velnor"));
    put(tree, "unicode", makeString("caf\xc3\xa9 \xf0\x9f\x8e\xac"));
    put(tree, "count", number(kCFNumberSInt64Type, int64_t(42)));
    put(tree, "negative", number(kCFNumberSInt64Type, int64_t(-7)));
    // 2^40 doesn't fit in 32 bits, so the integer has to be stored in its eight-byte form.
    put(tree, "big", number(kCFNumberSInt64Type, int64_t(1) << 40));
    put(tree, "ratio", number(kCFNumberFloat64Type, 0.5));
    // put releases what it is given, so the shared boolean constants are retained first to keep
    // the count balanced.
    put(tree, "flag", CFRetain(kCFBooleanTrue));
    put(tree, "off", CFRetain(kCFBooleanFalse));
    put(tree, "when", CFDateCreate(nullptr, 284040000.0));  // 2010-01-01 12:00 UTC
    std::string blob;
    // Twenty bytes here and twenty elements in the list below are more than the 14 that a binary
    // marker's low four bits can hold, so both need the form with a separate length integer. The
    // first byte is zero, so the data can't be treated as a C string.
    for (int i = 0; i < 20; ++i)
        blob.push_back(char(i));
    put(tree, "blob", dataOf(blob));
    CFMutableArrayRef list = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    for (int64_t i = 0; i < 20; ++i) {
        // The array takes its own reference, so the Ref drops the creator's one at the end of each
        // pass.
        Ref<CFNumberRef> n(number(kCFNumberSInt64Type, i));
        CFArrayAppendValue(list, n);
    }
    put(tree, "list", list);
    CFMutableDictionaryRef nested =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    CFMutableArrayRef pair = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    Ref<CFNumberRef> one(number(kCFNumberSInt64Type, int64_t(1)));
    CFArrayAppendValue(pair, one);
    CFArrayAppendValue(pair, CFSTR("two"));
    put(nested, "a", pair);
    put(nested, "again", makeString("Velnor"));
    put(tree, "nested", nested);
    return tree;
}

TEST(BinaryPropertyList, FilesWrittenByAnotherToolReadBackEqual)
{
    Ref<CFDictionaryRef> expected(fixtureTree());
    for (const char* name : {"plistlib.bplist", "plistlib.xml"}) {
        // Starts at a value that is none of the known formats, so the check below passes only if
        // the reader sets it.
        CFPropertyListFormat format = 0;
        Ref<CFErrorRef> error;
        Ref<CFPropertyListRef> list(read(fixture(name), kCFPropertyListImmutable, &format, &error.ref));
        ASSERT_NE(list.ref, nullptr) << name;
        EXPECT_TRUE(CFEqual(list, expected)) << name;
        EXPECT_EQ(format, std::string(name).find("bplist") != std::string::npos ? kCFPropertyListBinaryFormat_v1_0
                                                                               : kCFPropertyListXMLFormat_v1_0);
    }
}

TEST(BinaryPropertyList, RoundTripKeepsEveryTypeAndHonoursMutability)
{
    Ref<CFDictionaryRef> tree(fixtureTree());
    // The copy shares its values with the tree but has its own entries, so the additions below
    // leave the tree as it was.
    Ref<CFMutableDictionaryRef> wide(CFDictionaryCreateMutableCopy(nullptr, 0, tree));
    // Sizes past the one-byte forms: long strings and data, a 64-bit negative, a real that is not exact.
    put(wide, "long", makeString(std::string(70000, 'x')));
    // 300 exceeds 255, so this length takes a two-byte integer; the 70000 of the string above
    // exceeds 65535 and takes four bytes.
    put(wide, "longData", dataOf(std::string(300, '\x7f')));
    // The lowest 64-bit value has no positive counterpart, so code that negates and restores the
    // sign would overflow on it.
    put(wide, "minimum", number(kCFNumberSInt64Type, INT64_MIN));
    put(wide, "third", number(kCFNumberFloat64Type, 1.0 / 3.0));
    put(wide, "empty", makeString(""));
    // A finite date far past year 9999. The binary form must keep the double as it is, while the
    // XML check at the end relies on it being out of range.
    put(wide, "far", CFDateCreate(nullptr, 1e300));
    Ref<CFErrorRef> error;
    Ref<CFDataRef> document(CFPropertyListCreateData(nullptr, wide, kCFPropertyListBinaryFormat_v1_0, 0, &error.ref));
    ASSERT_NE(document.ref, nullptr);
    EXPECT_EQ(bytesOf(document).substr(0, 8), "bplist00");

    // The format pointer is null here: a caller who doesn't need the format may leave it out.
    Ref<CFPropertyListRef> back(read(bytesOf(document), kCFPropertyListMutableContainers, nullptr, &error.ref));
    ASSERT_NE(back.ref, nullptr);
    EXPECT_TRUE(CFEqual(back, wide));
    // Mutable containers: the read dictionary takes a new entry.
    auto* mutableBack = static_cast<CFMutableDictionaryRef>(const_cast<void*>(back.ref));
    // Comes after the comparison with the source, because the new entry makes the two dictionaries
    // differ.
    CFDictionarySetValue(mutableBack, CFSTR("added"), CFSTR("yes"));
    EXPECT_EQ(CFDictionaryGetCount(mutableBack), CFDictionaryGetCount(wide) + 1);

    // A date beyond the text form's four-digit years is written as its last second.
    Ref<CFDataRef> xml(CFPropertyListCreateData(nullptr, wide, kCFPropertyListXMLFormat_v1_0, 0, nullptr));
    ASSERT_NE(xml.ref, nullptr);
    EXPECT_NE(bytesOf(xml).find("<date>9999-12-31T23:59:59Z</date>"), std::string::npos);
}

// A document of raw object bodies (object i at offset table entry i), one-byte offsets and references.
std::string document(const std::vector<std::string>& objects, uint64_t top = 0, uint64_t count = UINT64_MAX)
{
    std::string out = "bplist00";
    std::vector<uint8_t> offsets;
    for (const std::string& object : objects) {
        // One byte per offset means that each object must start below 256, so the documents made
        // here have to stay small.
        offsets.push_back(uint8_t(out.size()));
        out += object;
    }
    uint64_t tableOffset = out.size();
    out.append(offsets.begin(), offsets.end());
    // The trailer has 32 bytes: six zeros, the offset size, the reference size, then three
    // big-endian 64-bit numbers. With the single object 0x09, the object lies at 8, the table at
    // 9, the trailer at 10, and the document ends at 42.
    out.append(6, '\0');
    out.push_back('\x01');
    out.push_back('\x01');
    auto be64 = [&out](uint64_t value) {
        for (int shift = 56; shift >= 0; shift -= 8)
            out.push_back(char(value >> shift));
    };
    // UINT64_MAX stands for the true number of objects; another value puts a false count in the
    // trailer.
    be64(count == UINT64_MAX ? objects.size() : count);
    be64(top);
    be64(tableOffset);
    return out;
}

TEST(BinaryPropertyList, DamagedDocumentsAreRefusedWithAnError)
{
    // The temporary Ref lives until the whole call has returned, so the tree outlasts its
    // serialisation and is then released.
    Ref<CFDataRef> good(CFPropertyListCreateData(nullptr, Ref<CFDictionaryRef>(fixtureTree()),
                                                 kCFPropertyListBinaryFormat_v1_0, 0, nullptr));
    std::string valid = bytesOf(good);
    // Each case breaks one rule. 0xd1 is a dictionary of one pair whose key is object 1, the
    // integer 1. 0x5f 0x10 0x40 announces 64 characters where three follow; that literal is split
    // because "abc" would be read as more hex digits. 0x14 is a 16-byte integer whose upper half
    // is 1, so its value is 2^64. Explicit lengths keep zero bytes that a C string would end at.
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"refers to itself", document({"\xa1\x00"})},
        {"reference out of range", document({"\xa1\x05"})},
        {"key not a string", document({std::string("\xd1\x01\x01", 3), std::string("\x10\x01", 2)})},
        {"huge data length", document({std::string("\x4f\x13\xff\xff\xff\xff\xff\xff\xff\xff", 10)})},
        {"string past the end", document({std::string("\x5f\x10\x40" "abc", 6)})},
        {"non-ASCII in an ASCII string", document({"\x52\xc3\xa9"})},
        {"unsupported type", document({std::string("\x80\x01", 2)})},
        {"no objects", document({"\x09"}, 0, 0)},
        {"top object out of range", document({"\x09"}, 3)},
        {"offset table past the end", document({"\x09"}, 0, 1000)},
        {"integer beyond 64 bits", document({std::string("\x14\x00\x00\x00\x00\x00\x00\x00\x01", 9) + std::string(8, '\0')})},
        {"magic only", "bplist00"},
        {"truncated trailer", valid.substr(0, valid.size() - 1)},
    };
    for (const Case& c : cases) {
        Ref<CFErrorRef> error;
        Ref<CFPropertyListRef> list(read(c.bytes, kCFPropertyListImmutable, nullptr, &error.ref));
        EXPECT_EQ(list.ref, nullptr) << c.what;
        // Stops the test on a null error, since the next line reads a code from it.
        ASSERT_NE(error.ref, nullptr) << c.what;
        EXPECT_EQ(CFErrorGetCode(error), kCFPropertyListReadCorruptError) << c.what;
    }
    // Every cut of a valid document is refused or read, never more.
    for (size_t length = 0; length < valid.size(); ++length) {
        // Each proper prefix, from empty to one byte short, must give no list. The trailer is
        // found from the end, so a cut makes other bytes stand in its place. Passing null for the
        // error also shows that it is optional.
        Ref<CFPropertyListRef> list(read(valid.substr(0, length), kCFPropertyListImmutable, nullptr, nullptr));
        EXPECT_EQ(list.ref, nullptr) << length;
    }
}

}  // namespace
