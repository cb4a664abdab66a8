// Matching by class and registry properties as CF values, as a program reads them.
#include "IOKitLibTestSupport.h"

#include <IOKit/kext/KextManager.h>

#include <cstring>

namespace {

// Reads the registry as a client program would: it finds services by class, takes their properties
// as CF objects, and tries names and dictionaries that must be refused. The helpers turn a CF
// value into a plain one, or into a marker such as -1 when it is missing or of the wrong type, so
// a bad property fails a comparison instead of crashing the test. Values looked up in a dictionary
// are borrowed from it, while results of Create and Copy calls have to be released.
SInt64 numberValue(CFTypeRef value)
{
    SInt64 number = -1;
    if (value && CFGetTypeID(value) == CFNumberGetTypeID())
        CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberSInt64Type, &number);
    return number;
}

std::string text(CFTypeRef value)
{
    // The null check comes first because CFGetTypeID must not be given null, which is what a
    // missing key yields.
    if (!value || CFGetTypeID(value) != CFStringGetTypeID())
        return "<not a string>";
    // Room for 255 bytes and the terminator. A longer string makes the conversion fail and gives
    // the second marker.
    char buffer[256];
    return CFStringGetCString(static_cast<CFStringRef>(value), buffer, sizeof(buffer), kCFStringEncodingUTF8)
               ? buffer
               : "<unreadable>";
}

// The returned value is borrowed and lives only as long as the dictionary holds it. Only the
// temporary key is released here.
const void* get(CFDictionaryRef dictionary, const char* key)
{
    CFStringRef name = CFStringCreateWithCString(nullptr, key, kCFStringEncodingUTF8);
    const void* value = CFDictionaryGetValue(dictionary, name);
    CFRelease(name);
    return value;
}

}  // namespace

TEST_F(IOKitLibTest, MatchesByClassIncludingSubclasses)
{
    TestMachine::publish("base");
    TestMachine::publish("derived", true);

    std::vector<io_service_t> all = servicesOf("IOKitLibTestService");
    std::vector<io_service_t> derived = servicesOf("IOKitLibTestSubService");
    // Fatal on failure, like the next check, because the elements are indexed further down.
    ASSERT_EQ(all.size(), 2u);
    ASSERT_EQ(derived.size(), 1u);
    EXPECT_TRUE(servicesOf("NoSuchClass").empty());

    io_name_t className;
    ASSERT_EQ(IOObjectGetClass(derived[0], className), kIOReturnSuccess);
    EXPECT_STREQ(className, "IOKitLibTestSubService");
    EXPECT_TRUE(IOObjectConformsTo(derived[0], "IOKitLibTestService"));
    // An unrelated class, which shows that the conformance test does not simply accept any known
    // name.
    EXPECT_FALSE(IOObjectConformsTo(derived[0], "IOUserClient"));
    io_name_t name;
    ASSERT_EQ(IORegistryEntryGetName(derived[0], name), kIOReturnSuccess);
    EXPECT_STREQ(name, "derived");
    // One entry, one name: the derived service found twice is the same object.
    EXPECT_TRUE(IOObjectIsEqualTo(derived[0], all[0]) || IOObjectIsEqualTo(derived[0], all[1]));

    releaseAll(all);
    releaseAll(derived);
}

TEST_F(IOKitLibTest, ReadsRegistryPropertiesAsCFValues)
{
    TestMachine::publish("svc");
    std::vector<io_service_t> services = servicesOf("IOKitLibTestService");
    ASSERT_EQ(services.size(), 1u);

    CFMutableDictionaryRef properties = nullptr;
    ASSERT_EQ(IORegistryEntryCreateCFProperties(services[0], &properties, kCFAllocatorDefault, 0),
              kIOReturnSuccess);
    EXPECT_EQ(text(get(properties, "TestString")), "hello");
    EXPECT_EQ(numberValue(get(properties, "TestNumber")), 42);
    SInt32 number32 = 0;
    // CFNumberGetValue returns false when a conversion loses information, so this also shows that
    // 42 fits into 32 bits.
    EXPECT_TRUE(CFNumberGetValue(static_cast<CFNumberRef>(get(properties, "TestNumber")), kCFNumberSInt32Type,
                                 &number32));
    // An unsigned 32-bit kernel number keeps its value.
    EXPECT_EQ(numberValue(get(properties, "TestUnsigned32")), 0xFFFFFFFFLL);
    CFDataRef data = static_cast<CFDataRef>(get(properties, "TestData"));
    ASSERT_TRUE(data && CFGetTypeID(data) == CFDataGetTypeID());
    ASSERT_EQ(CFDataGetLength(data), 3);
    EXPECT_EQ(std::memcmp(CFDataGetBytePtr(data), "\x01\x02\x03", 3), 0);
    // CF has a single true object, so comparing pointers is enough.
    EXPECT_EQ(get(properties, "TestTrue"), kCFBooleanTrue);
    // This dictionary and the array below belong to properties, so they are not released on their
    // own and must not be used after it is.
    CFDictionaryRef inner = static_cast<CFDictionaryRef>(get(properties, "TestDictionary"));
    ASSERT_TRUE(inner && CFGetTypeID(inner) == CFDictionaryGetTypeID());
    EXPECT_EQ(text(get(inner, "inner")), "x");
    EXPECT_EQ(numberValue(get(inner, "count")), 7);
    CFArrayRef array = static_cast<CFArrayRef>(get(properties, "TestArray"));
    ASSERT_TRUE(array && CFGetTypeID(array) == CFArrayGetTypeID());
    ASSERT_EQ(CFArrayGetCount(array), 2);
    EXPECT_EQ(text(CFArrayGetValueAtIndex(array, 0)), "a");
    EXPECT_EQ(numberValue(CFArrayGetValueAtIndex(array, 1)), 1);
    CFRelease(properties);

    // Unlike the values borrowed above, this one comes with its own reference. The missing
    // property below gives null, which leaves nothing to release.
    CFTypeRef one = IORegistryEntryCreateCFProperty(services[0], CFSTR("TestString"), kCFAllocatorDefault, 0);
    EXPECT_EQ(text(one), "hello");
    CFRelease(one);
    EXPECT_EQ(IORegistryEntryCreateCFProperty(services[0], CFSTR("Missing"), kCFAllocatorDefault, 0), nullptr);
    releaseAll(services);
}

TEST_F(IOKitLibTest, RefusesBadNamesAndDictionaries)
{
    io_iterator_t iterator = IO_OBJECT_NULL;
    EXPECT_EQ(IOServiceGetMatchingServices(kIOMasterPortDefault, nullptr, &iterator), kIOReturnBadArgument);
    // A matching dictionary that cannot reach the kernel (a floating-point value) is refused, and consumed.
    CFMutableDictionaryRef matching = IOServiceMatching("IOKitLibTestService");
    double real = 1.5;
    CFNumberRef number = CFNumberCreate(nullptr, kCFNumberDoubleType, &real);
    CFDictionarySetValue(matching, CFSTR("Real"), number);
    // The dictionary keeps its own reference to the number, so this one can go before the call.
    CFRelease(number);
    EXPECT_EQ(IOServiceGetMatchingServices(kIOMasterPortDefault, matching, &iterator), kIOReturnBadArgument);

    CFMutableDictionaryRef properties = nullptr;
    // 0x7777 stands for a name that was never handed out. The calls that return a code report a
    // bad argument, while IOIteratorNext can only answer with a null object, the same as at the
    // end of an iteration.
    EXPECT_EQ(IORegistryEntryCreateCFProperties(0x7777, &properties, nullptr, 0), kIOReturnBadArgument);
    EXPECT_EQ(IOObjectRelease(0x7777), kIOReturnBadArgument);
    EXPECT_EQ(IOIteratorNext(0x7777), IO_OBJECT_NULL);
}

// The kernel extensions are part of the kernel host: never loaded on their own, so never unloaded.
TEST(KextManagerTest, KernelExtensionsAreReportedNotLoaded)
{
    EXPECT_EQ(KextManagerUnloadKextWithIdentifier(CFSTR("com.velnor.kdt.AudioDriver")),
              OSReturn(kOSKextReturnNotLoaded));
    CFDictionaryRef loaded = KextManagerCopyLoadedKextInfo(nullptr, nullptr);
    // With no filter given, the answer is an empty dictionary and not null, and the caller still
    // has to release it.
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(CFDictionaryGetCount(loaded), 0);
    CFRelease(loaded);
}
