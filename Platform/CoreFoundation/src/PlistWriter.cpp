// The XML writer of property lists: one element per line, tab-indented, dictionary keys in byte order.
#include "PropertyList.h"

#include "Array.h"
#include "Base64.h"
#include "Data.h"
#include "Date.h"
#include "Dictionary.h"
#include "String.h"

#include <CoreFoundation/CFNumber.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace CF {

namespace {

// Renders a property list as text by walking it once and appending to one string. writeXml puts
// the header and footer around Writer::value, which picks an element by type ID; arrays and
// dictionaries call it again one level deeper, and the depth becomes the number of leading tabs.
// The types are not checked, so the caller must pass property list objects only.
constexpr size_t kBase64LineLength = 68;

// Text content with the markup characters escaped; control characters as character references, so that they
// survive (and carriage returns are not turned into line feeds by XML readers).
std::string escaped(std::string_view text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default:
            // The cast matters where char is signed: the bytes of a multi-byte UTF-8 character
            // would be negative, count as control characters and be torn apart. A carriage return
            // becomes character reference 13, which the reader turns back into the same byte.
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n')
                out += "&#" + std::to_string(int(c)) + ";";
            else
                out.push_back(c);
        }
    }
    return out;
}

std::string realText(double value)
{
    // NaN and the infinities are dealt with here, in spellings that the reader's real() accepts,
    // so formatReal gets finite values only.
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value > 0 ? "+infinity" : "-infinity";
    return formatReal(value);
}

class Writer {
public:
    std::string document;

    void value(CFTypeRef object, int depth)
    {
        std::string indent(size_t(depth), '\t');
        switch (CFGetTypeID(object)) {
        case kStringTypeId:
            element(indent, "string", escaped(static_cast<CFStringRef>(object)->view()));
            break;
        case kNumberTypeId:
            number(indent, static_cast<CFNumberRef>(object));
            break;
        case kBooleanTypeId:
            document += indent + (CFBooleanGetValue(static_cast<CFBooleanRef>(object)) ? "<true/>\n" : "<false/>\n");
            break;
        case kDateTypeId:
            element(indent, "date", iso8601(CFDateGetAbsoluteTime(static_cast<CFDateRef>(object))));
            break;
        case kDataTypeId:
            data(indent, static_cast<const CFDataObject*>(static_cast<const Object*>(object))->bytes);
            break;
        case kArrayTypeId:
            array(indent, static_cast<const CFArrayObject*>(static_cast<const Object*>(object)), depth);
            break;
        // Whatever is not listed above is taken for a dictionary without a check.
        default:
            dictionary(indent, static_cast<const CFDictionaryObject*>(static_cast<const Object*>(object)), depth);
            break;
        }
    }

private:
    void element(const std::string& indent, const char* tag, const std::string& text)
    {
        document += indent + "<" + tag + ">" + text + "</" + tag + ">\n";
    }

    void number(const std::string& indent, CFNumberRef number)
    {
        // The stored kind decides the element, not the value: 2.0 held as a float stays a real and
        // reads back as one. The width is not kept, since the reader makes 64-bit numbers.
        if (CFNumberIsFloatType(number)) {
            double value = 0;
            CFNumberGetValue(number, kCFNumberFloat64Type, &value);
            element(indent, "real", realText(value));
        } else {
            int64_t value = 0;
            CFNumberGetValue(number, kCFNumberSInt64Type, &value);
            element(indent, "integer", std::to_string(value));
        }
    }

    void data(const std::string& indent, const std::vector<UInt8>& bytes)
    {
        std::string encoded = encodeBase64(bytes);
        document += indent + "<data>\n";
        // 100 bytes encode to 136 characters and so fill two lines of 68; empty data gives the two
        // tags with nothing between them.
        for (size_t at = 0; at < encoded.size(); at += kBase64LineLength)
            document += indent + encoded.substr(at, kBase64LineLength) + "\n";
        document += indent + "</data>\n";
    }

    void array(const std::string& indent, const CFArrayObject* array, int depth)
    {
        if (array->values.empty()) {
            document += indent + "<array/>\n";
            return;
        }
        document += indent + "<array>\n";
        // this-> is needed because the loop variable hides the method of the same name.
        for (const void* value : array->values)
            this->value(value, depth + 1);
        document += indent + "</array>\n";
    }

    void dictionary(const std::string& indent, const CFDictionaryObject* dictionary, int depth)
    {
        if (dictionary->entries.empty()) {
            document += indent + "<dict/>\n";
            return;
        }
        // Views into the dictionary's own key strings, valid while the dictionary is left alone.
        // Each key must be a string, as the cast does not check.
        std::vector<std::pair<std::string_view, const void*>> entries;
        for (const auto& [key, value] : dictionary->entries)
            entries.emplace_back(static_cast<CFStringRef>(key)->view(), value);
        // string_view compares bytes as unsigned, so "B" (0x42) comes before "a" (0x61). Sorting
        // keeps the order of entries in memory from showing in the file.
        std::sort(entries.begin(), entries.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        document += indent + "<dict>\n";
        for (const auto& [key, value] : entries) {
            // Escaped only after sorting, so the order follows the real key and not its escaped
            // form.
            element(indent + "\t", "key", escaped(key));
            this->value(value, depth + 1);
        }
        document += indent + "</dict>\n";
    }
};

}  // namespace

std::string writeXml(CFPropertyListRef propertyList)
{
    Writer writer;
    writer.document = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n";
    // Depth 0 although the value sits inside plist, so the root element starts at the left margin.
    writer.value(propertyList, 0);
    writer.document += "</plist>\n";
    return writer.document;
}

}  // namespace CF
