// XML property lists: round trips of every type, the mutability options, and damaged documents refused cleanly.
#include "CFTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using CFTest::bytesOf;
using CFTest::dataOf;
using CFTest::makeString;
using CFTest::number;
using CFTest::put;
using CFTest::Ref;
using CFTest::text;

// A dictionary with every kind of value, including the awkward ones.
CFMutableDictionaryRef everyType()
{
    // Ownership of the finished dictionary passes to the caller. Each value handed to put is a
    // newly created or retained reference.
    CFMutableDictionaryRef root = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                            &kCFTypeDictionaryValueCallBacks);
    // Mixes markup characters, line breaks and tabs with a control character that XML 1.0 does not
    // allow, plus a two-byte and a four-byte UTF-8 sequence. The last one lies outside the basic
    // plane and takes a surrogate pair in UTF-16.
    put(root, "markup & control", makeString("<tag attr=\"x\">&amp;</tag>\t\n\r\x01 caf\xC3\xA9 \xF0\x9F\x8E\xA5"));
    put(root, "empty string", makeString(""));
    // Written as a subtraction because 2147483648 does not fit an int, so the plain negative
    // literal would have a wider type.
    put(root, "int32", number<int32_t>(kCFNumberSInt32Type, -2147483647 - 1));
    put(root, "int64 max", number<int64_t>(kCFNumberSInt64Type, INT64_MAX));
    // The magnitude, 9223372036854775808, is one more than INT64_MAX, so a reader that parses the
    // digits as a positive int64 and then negates would overflow.
    put(root, "int64 min", number<int64_t>(kCFNumberSInt64Type, INT64_MIN));
    // Has no exact binary form, so the written text needs enough digits to give back the same
    // double.
    put(root, "real", number<double>(kCFNumberFloat64Type, -0.1));
    // The smallest positive double, a subnormal; a reader that treats underflow as an error or
    // rounds to zero would lose it.
    put(root, "tiny real", number<double>(kCFNumberFloat64Type, 4.9e-324));
    // Has no decimal digits, so the writer and the reader must agree on a word for it.
    put(root, "infinity", number<double>(kCFNumberFloat64Type, INFINITY));
    // The constant is retained so that put receives a reference of its own, as with the created
    // values.
    put(root, "true", CFRetain(kCFBooleanTrue));
    put(root, "false", CFRetain(kCFBooleanFalse));
    // Every byte value once, zero included. The 256 bytes are 85 groups of three and one left
    // over, so the base64 text also has to end in padding.
    std::string allBytes;
    for (int i = 0; i < 256; ++i)
        allBytes.push_back(char(i));
    put(root, "data", dataOf(allBytes));
    put(root, "empty data", dataOf(""));
    put(root, "date", CFDateCreate(nullptr, 599616000.0));  // 2020-01-01
    // Times count from the start of 2001, so a date before that is negative.
    put(root, "old date", CFDateCreate(nullptr, -978307200.0));  // 1970-01-01
    CFMutableArrayRef array = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    // Runs from -5000 to 33000 in steps of 1000 and passes zero at i = 5. With the string and the
    // empty array added below, the array ends up with 41 elements of mixed types.
    for (int64_t i = 0; i < 39; ++i) {
        Ref<CFNumberRef> delay(number<int64_t>(kCFNumberSInt64Type, i * 1000 - 5000));
        // The array retains the number, so the local reference may end with each pass.
        CFArrayAppendValue(array, delay);
    }
    CFArrayAppendValue(array, CFSTR("mixed"));
    Ref<CFArrayRef> empty(CFArrayCreate(nullptr, nullptr, 0, &kCFTypeArrayCallBacks));
    CFArrayAppendValue(array, empty);
    put(root, "array", array);
    CFMutableDictionaryRef nested = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                              &kCFTypeDictionaryValueCallBacks);
    // An empty key with an empty dictionary as its value, the smallest entry a nested dictionary
    // can hold.
    put(nested, "", CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                              &kCFTypeDictionaryValueCallBacks));
    put(root, "nested", nested);
    return root;
}

TEST(PropertyList, EveryTypeSurvivesARoundTripAndWritesTheSameBytesAgain)
{
    Ref<CFMutableDictionaryRef> original(everyType());
    // Stays null while the calls succeed, so one holder can serve both the write and the read.
    Ref<CFErrorRef> error;
    Ref<CFDataRef> xml(CFPropertyListCreateData(nullptr, original, kCFPropertyListXMLFormat_v1_0, 0, &error.ref));
    ASSERT_NE(xml.ref, nullptr);
    CFPropertyListFormat format = 0;
    Ref<CFPropertyListRef> read(CFPropertyListCreateWithData(nullptr, xml, kCFPropertyListImmutable, &format,
                                                             &error.ref));
    ASSERT_NE(read.ref, nullptr) << text(error.ref ? CFErrorCopyDescription(error.ref) : nullptr);
    EXPECT_EQ(format, kCFPropertyListXMLFormat_v1_0);
    EXPECT_TRUE(CFEqual(read, original));
    Ref<CFDataRef> again(CFPropertyListCreateData(nullptr, read, kCFPropertyListXMLFormat_v1_0, 0, nullptr));
    // Equal values could still be written in another order or notation. Equal bytes show that the
    // output does not depend on whether the dictionary was built by calls or by the parser.
    EXPECT_EQ(bytesOf(again), bytesOf(xml));

    // A NaN is not equal to itself, so it gets its own check.
    double nan = NAN;
    Ref<CFNumberRef> notANumber(CFNumberCreate(nullptr, kCFNumberFloat64Type, &nan));
    // Here the number itself is the root, and the older pair of create functions is used, so both
    // get covered too.
    Ref<CFDataRef> nanXml(CFPropertyListCreateXMLData(nullptr, notANumber));
    Ref<CFPropertyListRef> nanRead(CFPropertyListCreateFromXMLData(nullptr, nanXml, 0, nullptr));
    // Starts as an ordinary number, so a conversion that stores nothing cannot pass for a NaN.
    double back = 0;
    ASSERT_NE(nanRead.ref, nullptr);
    CFNumberGetValue(static_cast<CFNumberRef>(nanRead.ref), kCFNumberFloat64Type, &back);
    EXPECT_TRUE(std::isnan(back));
}

TEST(PropertyList, ReadsWithTheMutabilityAsked)
{
    Ref<CFDataRef> xml(dataOf("<plist version=\"1.0\"><dict><key>section</key><dict><key>list</key>"
                              "<array><string>a</string></array></dict></dict></plist>"));
    // Each option parses the same bytes afresh, so the edits of one pass cannot show up in the
    // next.
    for (CFOptionFlags option : {kCFPropertyListImmutable, kCFPropertyListMutableContainers,
                                 kCFPropertyListMutableContainersAndLeaves}) {
        SCOPED_TRACE(option);
        Ref<CFPropertyListRef> read(CFPropertyListCreateWithData(nullptr, xml, option, nullptr, nullptr));
        ASSERT_NE(read.ref, nullptr);
        auto root = (CFMutableDictionaryRef)read.ref;
        auto section = (CFMutableDictionaryRef)CFDictionaryGetValue(root, CFSTR("section"));
        auto list = (CFMutableArrayRef)CFDictionaryGetValue(section, CFSTR("list"));
        auto leaf = (CFMutableStringRef)CFArrayGetValueAtIndex(list, 0);
        // The edits are tried with every option, and those the option does not allow must leave
        // the object as it was. Containers only gives counts of 2 and 2 with the leaf still "a";
        // adding leaves turns it into "a!".
        CFDictionarySetValue(root, CFSTR("added"), kCFBooleanTrue);
        CFArrayAppendValue(list, CFSTR("b"));
        CFStringAppendCString(leaf, "!", kCFStringEncodingUTF8);
        bool containers = option != kCFPropertyListImmutable;
        EXPECT_EQ(CFDictionaryGetCount(root), containers ? 2 : 1);
        EXPECT_EQ(CFArrayGetCount(list), containers ? 2 : 1);
        EXPECT_EQ(text(leaf), option == kCFPropertyListMutableContainersAndLeaves ? "a!" : "a");
    }
}

TEST(PropertyList, AcceptsTheUsualXmlDressing)
{
    // Starts with a byte order mark, a declaration, a document type and a comment, all to be
    // skipped. The values add a CDATA section followed directly by character references, a
    // self-closed string, blanks around a number and an open-and-close true element.
    Ref<CFDataRef> xml(dataOf("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                              "<!DOCTYPE plist PUBLIC \"-//Example//DTD PLIST 1.0//EN\" \"x.dtd\">\n"
                              "<!-- written by hand -->\n<plist version=\"1.0\">\n<dict>\n"
                              "  <key>DoNotCache</key> <string>1</string>\n"
                              "  <key>cdata</key><string><![CDATA[<raw> & ]]>&#233;&#x1F3A5;</string>\n"
                              "  <key>empty</key><string/>\n"
                              "  <key>spaced</key><integer> 42 </integer>\n"
                              "  <key>flag</key><true></true>\n"
                              "</dict>\n</plist>\n"));
    Ref<CFPropertyListRef> read(CFPropertyListCreateWithData(nullptr, xml, 0, nullptr, nullptr));
    ASSERT_NE(read.ref, nullptr);
    auto root = (CFDictionaryRef)read.ref;
    EXPECT_EQ(text((CFStringRef)CFDictionaryGetValue(root, CFSTR("DoNotCache"))), "1");
    // The CDATA text is taken literally and joined with the references: 233 becomes the bytes C3
    // A9, and 1F3A5 becomes F0 9F 8E A5.
    EXPECT_EQ(text((CFStringRef)CFDictionaryGetValue(root, CFSTR("cdata"))), "<raw> & \xC3\xA9\xF0\x9F\x8E\xA5");
    EXPECT_EQ(text((CFStringRef)CFDictionaryGetValue(root, CFSTR("empty"))), "");
    int32_t value = 0;
    CFNumberGetValue((CFNumberRef)CFDictionaryGetValue(root, CFSTR("spaced")), kCFNumberSInt32Type, &value);
    EXPECT_EQ(value, 42);
    // Compared by pointer, since there is a single true object.
    EXPECT_EQ(CFDictionaryGetValue(root, CFSTR("flag")), kCFBooleanTrue);
}

TEST(PropertyList, RefusesDamagedDocumentsWithAReason)
{
    // 600 arrays opened inside one another; a reader that recurses for each level would go 600
    // calls deep.
    std::string deep;
    for (int i = 0; i < 600; ++i)
        deep += "<array>";
    // The cases cover broken structure, bad values and bad text. The overflow number has twenty
    // digits, above even the unsigned 64-bit maximum of 18446744073709551615, and the bad date has
    // a month 13.
    const std::pair<const char*, std::string> cases[] = {
        {"empty file", ""},
        {"not XML", "hello"},
        {"truncated", "<plist version=\"1.0\"><dict><key>general</key><dict><key>a</key><integer>1</inte"},
        {"key without value", "<plist><dict><key>a</key></dict></plist>"},
        {"value without key", "<plist><dict><string>a</string></dict></plist>"},
        {"unknown element", "<plist><color>red</color></plist>"},
        {"bad integer", "<integer>12a</integer>"},
        {"integer overflow", "<integer>99999999999999999999</integer>"},
        {"bad real", "<real>1.5.2</real>"},
        {"bad base64", "<data>AB$C</data>"},
        {"bad date", "<date>2020-13-01T00:00:00Z</date>"},
        {"unknown entity", "<string>&nbsp;</string>"},
        {"invalid UTF-8", "<string>\xFF</string>"},
        {"markup inside a string", "<string>a<b/>c</string>"},
        {"trailing content", "<plist><true/></plist><false/>"},
        {"nested too deeply", deep},
        {"missing plist end", "<plist version=\"1.0\"><true/>"},
    };
    for (const auto& [name, document] : cases) {
        SCOPED_TRACE(name);
        Ref<CFDataRef> xml(dataOf(document));
        Ref<CFErrorRef> error;
        Ref<CFPropertyListRef> read(CFPropertyListCreateWithData(nullptr, xml, 0, nullptr, &error.ref));
        EXPECT_EQ(read.ref, nullptr);
        // An assertion, because the lines below use the error object.
        ASSERT_NE(error.ref, nullptr);
        EXPECT_EQ(CFErrorGetCode(error), kCFPropertyListReadCorruptError);
        Ref<CFStringRef> reason(CFErrorCopyDescription(error));
        // The description must contain the word "line", so that whoever edits a file by hand can
        // find the place.
        EXPECT_NE(text(reason).find("line"), std::string::npos) << text(reason);
    }
}

TEST(PropertyList, RefusesToWriteWhatIsNotAPropertyList)
{
    Ref<CFMutableDictionaryRef> withNull(CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                                   &kCFTypeDictionaryValueCallBacks));
    // CFNull is a proper CF object but not one of the property list types.
    CFDictionarySetValue(withNull, CFSTR("null"), kCFNull);
    Ref<CFMutableDictionaryRef> numberKey(CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                                    &kCFTypeDictionaryValueCallBacks));
    Ref<CFNumberRef> one(number<int32_t>(kCFNumberSInt32Type, 1));
    // Keys have to be strings, although a CF dictionary itself accepts any object as a key.
    CFDictionarySetValue(numberKey, one, CFSTR("x"));
    // With null callbacks the array stores bare pointers and retains nothing. The element added
    // next is the address of a local variable, not a CF object, so asking for its type would read
    // unrelated memory.
    Ref<CFMutableArrayRef> plainPointers(CFArrayCreateMutable(nullptr, 0, nullptr));
    CFArrayAppendValue(plainPointers, &one);
    Ref<CFMutableArrayRef> cycle(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
    // The array now contains and retains itself; a writer that simply followed the elements would
    // never finish.
    CFArrayAppendValue(cycle, cycle);

    for (CFTypeRef bad : {(CFTypeRef)withNull.ref, (CFTypeRef)numberKey.ref, (CFTypeRef)plainPointers.ref,
                          (CFTypeRef)cycle.ref}) {
        Ref<CFErrorRef> error;
        EXPECT_EQ(CFPropertyListCreateData(nullptr, bad, kCFPropertyListXMLFormat_v1_0, 0, &error.ref), nullptr);
        EXPECT_NE(error.ref, nullptr);
        EXPECT_FALSE(CFPropertyListIsValid(bad, kCFPropertyListXMLFormat_v1_0));
        // The binary writer gets the same values, since it must refuse them too.
        Ref<CFErrorRef> binaryError;
        EXPECT_EQ(CFPropertyListCreateData(nullptr, bad, kCFPropertyListBinaryFormat_v1_0, 0, &binaryError.ref), nullptr);
    }
    CFArrayRemoveAllValues(cycle);  // break the cycle so that it is freed
    Ref<CFErrorRef> error;
    // The number itself is valid here; it is the OpenStep format that cannot be written.
    EXPECT_EQ(CFPropertyListCreateData(nullptr, one, kCFPropertyListOpenStepFormat, 0, &error.ref), nullptr);
}

TEST(PropertyList, FileIsReadMutableEditedAndReplacedThroughItsUrl)
{
    char folder[] = "/tmp/cf-url-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    // The spaces and the many dots are deliberate: a URL escapes spaces, and the path has to come
    // back unchanged at the end.
    std::string path = std::string(folder) + "/com.Adobe.Premiere Pro.5.0.plist";
    Ref<CFStringRef> pathString(makeString(path));
    Ref<CFURLRef> url(CFURLCreateWithFileSystemPath(nullptr, pathString, kCFURLPOSIXPathStyle, false));
    SInt32 code = 0;
    CFDataRef missing = nullptr;
    // Nothing has been written yet, so this checks both the result and the code for a missing
    // file.
    EXPECT_FALSE(CFURLCreateDataAndPropertiesFromResource(nullptr, url, &missing, nullptr, nullptr, &code));
    EXPECT_EQ(code, kCFURLResourceNotFoundError);

    Ref<CFDataRef> original(dataOf("<plist version=\"1.0\"><dict><key>PluginCache.64</key><dict><key>en_US</key>"
                                   "<dict><key>Velnor Player.bundle</key><dict><key>Ignore</key><string>1</string>"
                                   "</dict></dict></dict></dict></plist>"));
    ASSERT_TRUE(CFURLWriteDataAndPropertiesToResource(url, original, nullptr, &code));

    Ref<CFDataRef> data;
    ASSERT_TRUE(CFURLCreateDataAndPropertiesFromResource(nullptr, url, &data.ref, nullptr, nullptr, &code));
    // Mutable containers are asked for at every depth, because the edit is made three dictionaries
    // below the root.
    Ref<CFPropertyListRef> root(
        CFPropertyListCreateWithData(nullptr, data, kCFPropertyListMutableContainers, nullptr, nullptr));
    ASSERT_NE(root.ref, nullptr);
    // The lookups return borrowed references into the tree, valid while root is held. Changing the
    // innermost dictionary therefore changes root, which is written whole afterwards.
    auto cache = (CFDictionaryRef)CFDictionaryGetValue((CFDictionaryRef)root.ref, CFSTR("PluginCache.64"));
    auto locale = (CFDictionaryRef)CFDictionaryGetValue(cache, CFSTR("en_US"));
    auto entry = (CFMutableDictionaryRef)CFDictionaryGetValue(locale, CFSTR("Velnor Player.bundle"));
    CFDictionarySetValue(entry, CFSTR("DoNotCache"), CFSTR("1"));
    // Replaces the value "1" under the existing key, while the line before adds a new key.
    CFDictionarySetValue(entry, CFSTR("Ignore"), CFSTR("0"));
    Ref<CFDataRef> edited(CFPropertyListCreateData(nullptr, root, kCFPropertyListXMLFormat_v1_0, 0, nullptr));
    ASSERT_TRUE(CFURLWriteDataAndPropertiesToResource(url, edited, nullptr, &code));

    Ref<CFDataRef> reread;
    ASSERT_TRUE(CFURLCreateDataAndPropertiesFromResource(nullptr, url, &reread.ref, nullptr, nullptr, &code));
    // The edited list is shorter or longer than the first file, so equal bytes also show that
    // nothing of the old contents remains.
    EXPECT_EQ(bytesOf(reread), bytesOf(edited));
    Ref<CFURLRef> nowhere(CFURLCreateFromFileSystemRepresentation(
        nullptr, reinterpret_cast<const UInt8*>("/nonexistent-folder/x.plist"), 27, false));
    EXPECT_FALSE(CFURLWriteDataAndPropertiesToResource(nowhere, edited, nullptr, &code));
    // A missing folder on writing gives the same code as a missing file on reading.
    EXPECT_EQ(code, kCFURLResourceNotFoundError);

    UInt8 back[256];
    ASSERT_TRUE(CFURLGetFileSystemRepresentation(url, true, back, sizeof(back)));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(back)), path);
    // The file goes first, since rmdir removes only an empty folder.
    std::remove(path.c_str());
    rmdir(folder);
}

}  // namespace
