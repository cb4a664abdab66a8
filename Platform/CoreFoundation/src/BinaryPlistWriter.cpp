// The binary property-list writer: objects numbered depth first, then their offsets and the trailer.
#include "BinaryPlist.h"

#include "Runtime.h"

#include <CoreFoundation/CFArray.h>
#include <CoreFoundation/CFDate.h>
#include <CoreFoundation/CFDictionary.h>
#include <CoreFoundation/CFNumber.h>
#include <CoreFoundation/CFString.h>

#include <cstring>
#include <vector>

namespace CF {

namespace {

// Serialises a property-list graph to a binary plist string in two passes. number() first walks
// the graph and gives each visited object an index; write() then emits the bodies, the table of
// their offsets and the trailer. The passes cannot be merged, because the width of a reference
// inside a container depends on the final object count. Indexes, object list and output build up
// in the members, so one writer serves one write() call, and writeBinary makes a fresh one each
// time.
int bytesFor(uint64_t value)
{
    return value <= 0xff ? 1 : value <= 0xffff ? 2 : value <= 0xffffffffULL ? 4 : 8;
}

class BinaryWriter {
public:
    std::string write(CFPropertyListRef root)
    {
        number(root);
        uint64_t objectCount = m_objects.size();
        // Sized from the count, not the highest index: 256 objects have indexes 0 to 255 but get
        // 2-byte references, which readers accept because the trailer states the width.
        m_refSize = bytesFor(objectCount);
        m_out = "bplist00";
        std::vector<uint64_t> offsets(objectCount);
        for (const Numbered& entry : m_objects) {
            // Bodies come out in m_objects order, children before their container, while the table
            // must be in index order. For an array of two strings the bodies run 1, 2, 0, so
            // offsets[0] is the largest.
            offsets[entry.index] = m_out.size();
            writeBody(entry.object, entry.children);
        }
        uint64_t tableOffset = m_out.size();
        // The table starts after the last body, so a width that holds its offset holds every entry
        // in it.
        int offsetSize = bytesFor(tableOffset);
        for (uint64_t offset : offsets)
            appendBigEndian(offset, offsetSize);
        // The trailer is 32 bytes (6 + 1 + 1 + 8 + 8 + 8), which readers locate from the end of
        // the data. The root index written below is 0 because number() saw the root first.
        m_out.append(6, '\0');
        m_out.push_back(char(offsetSize));
        m_out.push_back(char(m_refSize));
        appendBigEndian(objectCount, 8);
        appendBigEndian(0, 8);
        appendBigEndian(tableOffset, 8);
        return m_out;
    }

private:
    template <class Visit>
    static void forEachEntry(CFDictionaryRef dictionary, Visit visit)
    {
        CFIndex n = CFDictionaryGetCount(dictionary);
        std::vector<const void*> keys(static_cast<size_t>(n)), values(static_cast<size_t>(n));
        CFDictionaryGetKeysAndValues(dictionary, keys.data(), values.data());
        for (size_t i = 0; i < keys.size(); ++i)
            visit(keys[i], values[i]);
    }

    void appendBigEndian(uint64_t value, int size)
    {
        for (int shift = (size - 1) * 8; shift >= 0; shift -= 8)
            m_out.push_back(char((value >> shift) & 0xff));
    }

    void appendMarker(uint8_t kind, uint64_t length)
    {
        // Lengths 0 to 14 fit in the marker's low four bits; 15 there means that an integer object
        // with the length follows. A 20-character ASCII string starts 0x5f 0x10 0x14.
        if (length < 15) {
            m_out.push_back(char(kind | length));
            return;
        }
        m_out.push_back(char(kind | 0x0f));
        appendInteger(length);
    }

    void appendInteger(int64_t value)
    {
        // The format reads 1-, 2- and 4-byte integers as unsigned, so a negative value needs all 8
        // bytes: -1 becomes 0x13 and eight 0xff bytes.
        int size = value < 0 ? 8 : bytesFor(uint64_t(value));
        // Indexed by byte count, giving its base-2 logarithm: 300 needs 2 bytes, so it is written
        // 0x11 0x01 0x2c.
        static const uint8_t kSizeCodes[] = {0, 0, 1, 0, 2, 0, 0, 0, 3};
        m_out.push_back(char(0x10 | kSizeCodes[size]));
        appendBigEndian(uint64_t(value), size);
    }

    void appendDouble(uint8_t marker, double value)
    {
        uint64_t bits;
        std::memcpy(&bits, &value, sizeof(bits));
        m_out.push_back(char(marker));
        appendBigEndian(bits, 8);
    }

    void appendString(CFStringRef string)
    {
        CFIndex length = CFStringGetLength(string);
        std::vector<UniChar> units(static_cast<size_t>(length));
        CFStringGetCharacters(string, CFRangeMake(0, length), units.data());
        // A single unit of 0x80 or above switches the whole string to UTF-16. The length counts
        // units in both forms, so a four-unit string of that kind has marker 0x64 and 8 bytes of
        // text.
        bool ascii = true;
        for (UniChar unit : units)
            ascii = ascii && unit < 0x80;
        appendMarker(ascii ? 0x50 : 0x60, uint64_t(length));
        for (UniChar unit : units) {
            if (ascii)
                m_out.push_back(char(unit));
            else
                appendBigEndian(unit, 2);
        }
    }

    // Numbers the object (the root is 0) and its children depth first; the bodies are written afterwards, once
    // the size of a reference is known.
    uint64_t number(CFTypeRef object)
    {
        uint64_t index = m_next++;
        std::vector<uint64_t> children;
        CFTypeID type = CFGetTypeID(object);
        if (type == CFArrayGetTypeID()) {
            auto* array = static_cast<CFArrayRef>(object);
            for (CFIndex i = 0; i < CFArrayGetCount(array); ++i)
                children.push_back(number(CFArrayGetValueAtIndex(array, i)));
        } else if (type == CFDictionaryGetTypeID()) {
            // Keys and values are numbered in turn, but the body lists all key references first.
            // For {a: 1, b: 2} the keys get 1 and 3 and the values 2 and 4, so children is 1, 3,
            // 2, 4.
            std::vector<uint64_t> values;
            forEachEntry(static_cast<CFDictionaryRef>(object), [&](const void* key, const void* value) {
                children.push_back(number(key));
                values.push_back(number(value));
            });
            children.insert(children.end(), values.begin(), values.end());
        }
        // The object is stored without a retain, so the caller's property list must stay alive and
        // unchanged until write() returns.
        m_objects.push_back({index, object, std::move(children)});
        return index;
    }

    void writeBody(CFTypeRef object, const std::vector<uint64_t>& children)
    {
        CFTypeID type = CFGetTypeID(object);
        if (type == CFBooleanGetTypeID()) {
            m_out.push_back(CFBooleanGetValue(static_cast<CFBooleanRef>(object)) ? '\x09' : '\x08');
        } else if (type == CFNumberGetTypeID()) {
            auto* number = static_cast<CFNumberRef>(object);
            if (CFNumberIsFloatType(number)) {
                double value = 0;
                CFNumberGetValue(number, kCFNumberFloat64Type, &value);
                appendDouble(0x23, value);
            } else {
                int64_t value = 0;
                CFNumberGetValue(number, kCFNumberSInt64Type, &value);
                appendInteger(value);
            }
        } else if (type == CFDateGetTypeID()) {
            appendDouble(0x33, CFDateGetAbsoluteTime(static_cast<CFDateRef>(object)));
        } else if (type == CFDataGetTypeID()) {
            auto* data = static_cast<CFDataRef>(object);
            appendMarker(0x40, uint64_t(CFDataGetLength(data)));
            m_out.append(reinterpret_cast<const char*>(CFDataGetBytePtr(data)), size_t(CFDataGetLength(data)));
        } else if (type == CFStringGetTypeID()) {
            appendString(static_cast<CFStringRef>(object));
        } else {
            bool isArray = type == CFArrayGetTypeID();
            // A dictionary's marker counts pairs, while children holds a key and a value for each.
            appendMarker(isArray ? 0xa0 : 0xd0, isArray ? children.size() : children.size() / 2);
            for (uint64_t child : children)
                appendBigEndian(child, m_refSize);
        }
    }

    struct Numbered {
        uint64_t index;
        CFTypeRef object;
        std::vector<uint64_t> children;  // an array's elements; a dictionary's keys, then its values
    };

    int m_refSize = 1;
    uint64_t m_next = 0;
    std::vector<Numbered> m_objects;
    std::string m_out;
};

}  // namespace

std::string writeBinary(CFPropertyListRef propertyList)
{
    return BinaryWriter().write(propertyList);
}

}  // namespace CF
