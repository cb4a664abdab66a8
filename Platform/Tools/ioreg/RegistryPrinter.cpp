// The registry as a tree of entries with their classes and properties.
#include "RegistryPrinter.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

namespace {

// The buffer has room for the longest UTF-8 form of the string and its ending zero. A string that
// cannot be converted becomes empty text.
std::string textOf(CFStringRef string)
{
    CFIndex size = CFStringGetMaximumSizeForEncoding(CFStringGetLength(string), kCFStringEncodingUTF8) + 1;
    std::vector<char> buffer(static_cast<size_t>(size), '\0');
    return CFStringGetCString(string, buffer.data(), size, kCFStringEncodingUTF8) ? buffer.data() : "";
}

// Floating values keep six significant digits through "%g", so 1234567.0 shows as 1.23457e+06. The
// longest 64-bit integer takes 20 characters, which fits the buffer.
std::string formatNumber(CFNumberRef number)
{
    char text[32];
    if (CFNumberIsFloatType(number)) {
        double value = 0;
        CFNumberGetValue(number, kCFNumberFloat64Type, &value);
        std::snprintf(text, sizeof(text), "%g", value);
    } else {
        SInt64 value = 0;
        CFNumberGetValue(number, kCFNumberSInt64Type, &value);
        std::snprintf(text, sizeof(text), "%lld", static_cast<long long>(value));
    }
    return text;
}

std::string formatData(CFDataRef data)
{
    static const char digits[] = "0123456789abcdef";
    std::string text = "<";
    const UInt8* bytes = CFDataGetBytePtr(data);
    for (CFIndex i = 0; i < CFDataGetLength(data); ++i) {
        // High half first, so the bytes 0x01 0xaf become "<01af>".
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text + ">";
}

// The dictionary's entries as (key, value) pairs in key order, so the output does not depend on hashing.
std::vector<std::pair<std::string, CFTypeRef>> sortedEntries(CFDictionaryRef dictionary)
{
    CFIndex count = CFDictionaryGetCount(dictionary);
    std::vector<const void*> keys(static_cast<size_t>(count));
    std::vector<const void*> values(static_cast<size_t>(count));
    CFDictionaryGetKeysAndValues(dictionary, keys.data(), values.data());
    // Keys that are not strings are left out. The values are borrowed from the dictionary, so the
    // pairs may be used only while it lives.
    std::vector<std::pair<std::string, CFTypeRef>> entries;
    for (size_t i = 0; i < keys.size(); ++i)
        if (CFGetTypeID(keys[i]) == CFStringGetTypeID())
            entries.emplace_back(textOf(static_cast<CFStringRef>(keys[i])), values[i]);
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return entries;
}

std::string formatDictionary(CFDictionaryRef dictionary)
{
    std::string text = "{";
    // A size above 1 means an entry already follows the brace and a comma is due: {"a" = 1, "b" =
    // Yes}.
    for (const auto& [key, value] : sortedEntries(dictionary))
        text += (text.size() > 1 ? ", \"" : "\"") + key + "\" = " + RegistryPrinter::format(value);
    return text + "}";
}

std::string formatArray(CFArrayRef array)
{
    std::string text = "(";
    for (CFIndex i = 0; i < CFArrayGetCount(array); ++i)
        text += (i ? ", " : "") + RegistryPrinter::format(CFArrayGetValueAtIndex(array, i));
    return text + ")";
}

}  // namespace

// Chooses the form by the value's type id. Dictionaries and arrays come back here for each
// element, so nesting of any depth is written by the same rules. Null gives empty text, an
// unlisted type "?".
std::string RegistryPrinter::format(CFTypeRef value)
{
    if (!value)
        return "";
    CFTypeID type = CFGetTypeID(value);
    if (type == CFStringGetTypeID())
        return "\"" + textOf(static_cast<CFStringRef>(value)) + "\"";
    if (type == CFNumberGetTypeID())
        return formatNumber(static_cast<CFNumberRef>(value));
    if (type == CFBooleanGetTypeID())
        return CFBooleanGetValue(static_cast<CFBooleanRef>(value)) ? "Yes" : "No";
    if (type == CFDataGetTypeID())
        return formatData(static_cast<CFDataRef>(value));
    if (type == CFDictionaryGetTypeID())
        return formatDictionary(static_cast<CFDictionaryRef>(value));
    if (type == CFArrayGetTypeID())
        return formatArray(static_cast<CFArrayRef>(value));
    return "?";
}

// Walks depth first: an entry's line and properties come before its children. A failure below
// makes the result false, but the siblings after it are still printed.
bool RegistryPrinter::print(io_registry_entry_t entry, int depth)
{
    io_name_t name;
    io_name_t className;
    if (IORegistryEntryGetName(entry, name) != kIOReturnSuccess || IOObjectGetClass(entry, className) != kIOReturnSuccess)
        return false;
    // Two spaces for each level: at depth 2 the entry starts after 4 spaces, its property braces
    // after 8 and the keys after 10.
    std::string indent(size_t(depth) * 2, ' ');
    m_out << indent << "+-o " << name << "  <class " << className << ">\n";
    if (m_properties)
        printProperties(entry, indent + "    ");
    io_iterator_t children = IO_OBJECT_NULL;
    if (IORegistryEntryGetChildIterator(entry, kIOServicePlane, &children) != kIOReturnSuccess)
        return false;
    bool complete = true;
    while (io_registry_entry_t child = IOIteratorNext(children)) {
        // print stands left of &&, so an earlier failure does not skip this child.
        complete = print(child, depth + 1) && complete;
        // IOIteratorNext hands over a reference with each child, given back once the whole subtree
        // is printed.
        IOObjectRelease(child);
    }
    IOObjectRelease(children);
    return complete;
}

// Properties that cannot be read leave out the block and do not change the result of print.
void RegistryPrinter::printProperties(io_registry_entry_t entry, const std::string& indent)
{
    CFMutableDictionaryRef properties = nullptr;
    if (IORegistryEntryCreateCFProperties(entry, &properties, kCFAllocatorDefault, 0) != kIOReturnSuccess)
        return;
    m_out << indent << "{\n";
    for (const auto& [key, value] : sortedEntries(properties))
        m_out << indent << "  \"" << key << "\" = " << format(value) << "\n";
    m_out << indent << "}\n";
    // The create call made this dictionary ours to release, and only now, as the sorted entries
    // point into it.
    CFRelease(properties);
}
