// The binary property-list reader. Documents come from files anyone may have written: every offset, length,
// count and object reference is checked against the document before use, references may not form cycles,
// and nesting is limited.
#include "BinaryPlist.h"

#include "PropertyList.h"
#include "Runtime.h"
#include "Unicode.h"

#include <CoreFoundation/CFArray.h>
#include <CoreFoundation/CFDate.h>
#include <CoreFoundation/CFDictionary.h>
#include <CoreFoundation/CFNumber.h>
#include <CoreFoundation/CFString.h>

#include <cstring>
#include <vector>

namespace CF {

namespace {

// Turns a "bplist00" document into a tree of CoreFoundation objects. readBinary runs a
// BinaryReader, whose readTrailer must come first: it takes the field sizes, the object count and
// the offset table's place from the last 32 bytes. object() then resolves the top index, parse()
// chooses a handler by the marker's high four bits, and containers call object() again for their
// children. Finished objects are kept by index in m_objects, so one referenced twice is parsed
// once and shared. Failures travel up as null or false, and the tree is built immutable, with
// deepCopy applied afterwards when another mutability is asked for.
constexpr std::string_view kMagic = "bplist00";
constexpr size_t kTrailerSize = 32;

// Serves one read. It keeps a view of the document and a reference to the caller's error string,
// so both must outlive it.
class BinaryReader {
public:
    BinaryReader(std::string_view document, std::string& error) : m_doc(document), m_error(error) {}

    // The table owns one reference to each parsed object. Containers retained their children and
    // read() retained the root, so a returned tree survives this, while after a failure the
    // partial objects are freed here.
    ~BinaryReader()
    {
        for (CFTypeRef object : m_objects) {
            if (object)
                CFRelease(object);
        }
    }

    CFPropertyListRef read()
    {
        if (!readTrailer())
            return nullptr;
        // readTrailer has bounded the count by the bytes of the offset table, so a small document
        // cannot ask for a huge allocation here.
        m_objects.assign(m_objectCount, nullptr);
        m_inProgress.assign(m_objectCount, false);
        CFTypeRef root = object(m_topObject, 0);
        return root ? CFRetain(root) : nullptr;
    }

private:
    bool fail(const std::string& reason)
    {
        // The first reason is kept because it comes from the deepest call: integer() may add "bad
        // integer" after number() has already reported a number running past the end.
        if (m_error.empty())
            m_error = reason;
        return false;
    }

    // An unsigned big-endian number of `size` bytes (1 to 8) at `offset`, within the document.
    bool number(uint64_t offset, uint64_t size, uint64_t& value)
    {
        // The offset is compared with the size first, so the subtraction cannot wrap. In a
        // 100-byte document, 4 bytes at offset 98 fail because only 2 remain.
        if (size < 1 || size > 8 || offset > m_doc.size() || size > m_doc.size() - offset)
            return fail("a number runs past the end");
        value = 0;
        for (uint64_t i = 0; i < size; ++i)
            value = (value << 8) | uint8_t(m_doc[offset + i]);
        return true;
    }

    bool readTrailer()
    {
        // Requiring room for both the magic and the trailer keeps the trailer's start from
        // wrapping below zero.
        if (m_doc.size() < kMagic.size() + kTrailerSize || m_doc.substr(0, kMagic.size()) != kMagic)
            return fail("not a binary property list");
        uint64_t trailer = m_doc.size() - kTrailerSize;
        m_offsetSize = uint8_t(m_doc[trailer + 6]);
        m_refSize = uint8_t(m_doc[trailer + 7]);
        uint64_t tableOffset = 0;
        if (!number(trailer + 8, 8, m_objectCount) || !number(trailer + 16, 8, m_topObject) ||
            !number(trailer + 24, 8, tableOffset))
            return false;
        // This must precede the table check below, which divides by the offset size.
        if (m_offsetSize < 1 || m_offsetSize > 8 || m_refSize < 1 || m_refSize > 8)
            return fail("bad offset or reference size");
        if (m_objectCount == 0 || m_topObject >= m_objectCount)
            return fail("bad object count or top object");
        // Dividing avoids an overflow in count times size. With the trailer at 100, the table at
        // 80 and 2-byte offsets, at most 10 objects fit.
        if (tableOffset < kMagic.size() || tableOffset > trailer ||
            m_objectCount > (trailer - tableOffset) / m_offsetSize)
            return fail("the offset table does not fit");
        m_tableOffset = tableOffset;
        m_objectsEnd = tableOffset;
        return true;
    }

    // The object's marker offset, checked to lie among the objects.
    bool offsetOf(uint64_t index, uint64_t& offset)
    {
        // The product cannot overflow or leave the table: object() has checked the index against
        // the count, and readTrailer has checked that this many entries fit.
        if (!number(m_tableOffset + index * m_offsetSize, m_offsetSize, offset))
            return false;
        if (offset < kMagic.size() || offset >= m_objectsEnd)
            return fail("an object offset is out of range");
        return true;
    }

    // A length from the marker's low bits, or from the integer object that follows a marker of 0xF.
    bool length(uint64_t& at, uint8_t marker, uint64_t& count)
    {
        // Low bits 0 to 14 are the length itself. For the marker 0x5F followed by 0x10 0x14, the
        // length is the one-byte integer 20, and `at` moves 2 bytes on to the contents.
        if ((marker & 0x0f) != 0x0f) {
            count = marker & 0x0f;
            return true;
        }
        if (at >= m_objectsEnd)
            return fail("a length runs past the end");
        uint8_t intMarker = uint8_t(m_doc[at]);
        if ((intMarker & 0xf0) != 0x10 || (intMarker & 0x0f) > 3)
            return fail("bad length");
        uint64_t size = uint64_t(1) << (intMarker & 0x0f);
        if (!number(at + 1, size, count))
            return false;
        at += 1 + size;
        return true;
    }

    // `count` items of `itemSize` bytes from `at` must end before the offset table.
    bool fits(uint64_t at, uint64_t count, uint64_t itemSize)
    {
        // Division keeps a huge count from overflowing. Item sizes passed here must not be zero;
        // the reference size was checked in readTrailer.
        if (at > m_objectsEnd || count > (m_objectsEnd - at) / itemSize)
            return fail("an object runs past the end");
        return true;
    }

    CFTypeRef object(uint64_t index, int depth)
    {
        if (index >= m_objectCount) {
            fail("an object reference is out of range");
            return nullptr;
        }
        // Callers borrow this pointer from the table and must not release it.
        if (m_objects[index])
            return m_objects[index];
        // The mark is set only while an object's own contents are being parsed, so meeting it
        // again means a cycle: array 0 that lists reference 0 fails on the second visit. Two
        // siblings naming the same object are fine, since the mark is cleared and the object
        // stored by then.
        if (m_inProgress[index] || depth > kMaxPropertyListDepth) {
            fail(m_inProgress[index] ? "objects refer to themselves" : "nested too deep");
            return nullptr;
        }
        m_inProgress[index] = true;
        CFTypeRef made = parse(index, depth);
        m_inProgress[index] = false;
        m_objects[index] = made;
        return made;
    }

    CFTypeRef parse(uint64_t index, int depth)
    {
        uint64_t at;
        if (!offsetOf(index, at))
            return nullptr;
        uint8_t marker = uint8_t(m_doc[at++]);
        switch (marker >> 4) {
        case 0x0:
            // The shared boolean constants are retained because the destructor releases each table
            // entry alike.
            if (marker == 0x08 || marker == 0x09)
                return CFRetain(marker == 0x09 ? kCFBooleanTrue : kCFBooleanFalse);
            break;
        case 0x1:
            return integer(at, marker);
        case 0x2:
            return real(at, marker);
        case 0x3:
            if (marker == 0x33)
                return date(at);
            break;
        case 0x4:
            return data(at, marker);
        case 0x5:
        case 0x6:
            return string(at, marker);
        case 0xa:
            return array(at, marker, depth);
        case 0xd:
            return dictionary(at, marker, depth);
        default:
            break;
        }
        fail("unsupported object type");
        return nullptr;
    }

    CFTypeRef integer(uint64_t at, uint8_t marker)
    {
        uint64_t size = uint64_t(1) << (marker & 0x0f);
        uint64_t value;
        if (size == 16) {
            // A 16-byte integer holds values beyond 64 bits: only those that fit are taken.
            uint64_t high;
            if (!number(at, 8, high) || !number(at + 8, 8, value))
                return nullptr;
            // The two halves form a two's complement number, so the high half must merely extend
            // the low half's sign. High 0 with low 2^63 is refused, while both halves all ones is
            // accepted as -1.
            bool fits64 = (high == 0 && value <= uint64_t(INT64_MAX)) || (high == UINT64_MAX && value > uint64_t(INT64_MAX));
            if (!fits64) {
                fail("an integer beyond 64 bits");
                return nullptr;
            }
        } else if (size > 8 || !number(at, size, value)) {
            fail("bad integer");
            return nullptr;
        }
        // Shorter integers were zero-extended, so the single byte 0xFF is 255, whereas eight bytes
        // of 0xFF become -1.
        auto signedValue = int64_t(value);
        return CFNumberCreate(nullptr, kCFNumberSInt64Type, &signedValue);
    }

    bool floating(uint64_t at, uint64_t size, double& value)
    {
        uint64_t bits;
        if (!number(at, size, bits))
            return false;
        if (size == 4) {
            // number() has already put the bytes in host order, so the bits are copied unchanged:
            // 0x3FC00000 becomes 1.5.
            float single;
            auto bits32 = uint32_t(bits);
            std::memcpy(&single, &bits32, sizeof(single));
            value = single;
        } else {
            std::memcpy(&value, &bits, sizeof(value));
        }
        return true;
    }

    CFTypeRef real(uint64_t at, uint8_t marker)
    {
        uint64_t size = uint64_t(1) << (marker & 0x0f);
        double value;
        if ((size != 4 && size != 8) || !floating(at, size, value)) {
            fail("bad real");
            return nullptr;
        }
        return CFNumberCreate(nullptr, kCFNumberFloat64Type, &value);
    }

    CFTypeRef date(uint64_t at)
    {
        double value;
        return floating(at, 8, value) ? CFDateCreate(nullptr, value) : nullptr;
    }

    CFTypeRef data(uint64_t at, uint8_t marker)
    {
        uint64_t count;
        if (!length(at, marker, count) || !fits(at, count, 1))
            return nullptr;
        return CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(m_doc.data() + at), CFIndex(count));
    }

    CFTypeRef string(uint64_t at, uint8_t marker)
    {
        bool utf16 = (marker >> 4) == 0x6;
        uint64_t count;
        // The length of a UTF-16 string counts 2-byte units, not bytes or characters. Checking it
        // here also bounds the buffer allocated below.
        if (!length(at, marker, count) || !fits(at, count, utf16 ? 2 : 1))
            return nullptr;
        std::string utf8;
        if (utf16) {
            std::u16string units(count, u'\0');
            for (uint64_t i = 0; i < count; ++i)
                units[i] = char16_t((uint8_t(m_doc[at + 2 * i]) << 8) | uint8_t(m_doc[at + 2 * i + 1]));
            utf8 = fromUtf16(units.data(), units.size());
        } else {
            utf8.assign(m_doc.substr(at, count));
            for (char c : utf8) {
                if (uint8_t(c) >= 0x80) {
                    fail("a non-ASCII byte in an ASCII string");
                    return nullptr;
                }
            }
        }
        return makeString(utf8);
    }

    // The pointers put in `out` are borrowed from m_objects, so giving up halfway leaves nothing
    // to release. Each level adds one to the depth that object() limits.
    bool references(uint64_t at, uint64_t count, std::vector<CFTypeRef>& out, int depth)
    {
        if (!fits(at, count, m_refSize))
            return false;
        for (uint64_t i = 0; i < count; ++i) {
            uint64_t reference;
            if (!number(at + i * m_refSize, m_refSize, reference))
                return false;
            CFTypeRef child = object(reference, depth + 1);
            if (!child)
                return false;
            out.push_back(child);
        }
        return true;
    }

    CFTypeRef array(uint64_t at, uint8_t marker, int depth)
    {
        uint64_t count;
        std::vector<CFTypeRef> elements;
        if (!length(at, marker, count) || !references(at, count, elements, depth))
            return nullptr;
        return CFArrayCreate(nullptr, elements.data(), CFIndex(elements.size()), &kCFTypeArrayCallBacks);
    }

    CFTypeRef dictionary(uint64_t at, uint8_t marker, int depth)
    {
        uint64_t count;
        std::vector<CFTypeRef> keys, values;
        // All key references come first, then all value references. With 3 entries and 2-byte
        // references, the keys start at `at` and the values at `at` + 6. Checking room for both
        // sets first keeps that product from overflowing.
        if (!length(at, marker, count) || !fits(at, count, 2 * uint64_t(m_refSize)) ||
            !references(at, count, keys, depth) || !references(at + count * m_refSize, count, values, depth))
            return nullptr;
        for (CFTypeRef key : keys) {
            if (CFGetTypeID(key) != CFStringGetTypeID()) {
                fail("a dictionary key that is not a string");
                return nullptr;
            }
        }
        return CFDictionaryCreate(nullptr, keys.data(), values.data(), CFIndex(keys.size()),
                                  &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    }

    std::string_view m_doc;
    std::string& m_error;
    uint64_t m_offsetSize = 0;
    uint64_t m_refSize = 0;
    uint64_t m_objectCount = 0;
    uint64_t m_topObject = 0;
    uint64_t m_tableOffset = 0;
    uint64_t m_objectsEnd = 0;
    std::vector<CFTypeRef> m_objects;  // parsed so far, by index (shared when referenced twice)
    std::vector<bool> m_inProgress;
};

}  // namespace

// Tests the leading magic only; the structure is checked by readBinary. Input shorter than the
// magic compares unequal.
bool isBinaryPropertyList(std::string_view bytes)
{
    return bytes.substr(0, kMagic.size()) == kMagic;
}

CFPropertyListRef readBinary(std::string_view document, CFOptionFlags mutability, std::string& error)
{
    error.clear();
    // The temporary reader is destroyed at the end of this statement, leaving the tree with the
    // reference read() took for the caller.
    CFPropertyListRef tree = BinaryReader(document, error).read();
    if (!tree || mutability == kCFPropertyListImmutable)
        return tree;
    CFPropertyListRef copy = deepCopy(tree, mutability);
    // The copy replaces the immutable tree, whose reference would otherwise leak.
    CFRelease(tree);
    return copy;
}

}  // namespace CF
