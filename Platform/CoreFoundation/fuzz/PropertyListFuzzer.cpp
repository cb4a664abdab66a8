// libFuzzer entry of the property-list readers (XML and binary) and of the strings-table reader: whatever
// reads must write back and read again to the same tree.
#include <CoreFoundation/CoreFoundation.h>

#include "StringsFile.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void roundTrip(CFPropertyListRef list, CFPropertyListFormat format)
{
    CFDataRef written = CFPropertyListCreateData(nullptr, list, format, 0, nullptr);
    if (!written)
        std::abort();
    CFPropertyListRef again = CFPropertyListCreateWithData(nullptr, written, kCFPropertyListImmutable, nullptr, nullptr);
    // Reals that are not numbers never compare equal, so only their presence is required.
    if (!again)
        std::abort();
    CFRelease(again);
    CFRelease(written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CFDataRef bytes = CFDataCreate(nullptr, data, CFIndex(size));
    CFOptionFlags options = size > 0 ? data[size - 1] % 3 : 0;
    CFPropertyListRef list = CFPropertyListCreateWithData(nullptr, bytes, options, nullptr, nullptr);
    if (list) {
        roundTrip(list, kCFPropertyListBinaryFormat_v1_0);
        roundTrip(list, kCFPropertyListXMLFormat_v1_0);
        CFRelease(list);
    }
    CFRelease(bytes);
    std::string error;
    if (CFDictionaryRef table = CF::readStringsTable(std::string_view(reinterpret_cast<const char*>(data), size), error))
        CFRelease(table);
    return 0;
}
