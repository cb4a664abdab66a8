// CFData: immutable and mutable byte buffers.
#include "Data.h"

#include <cstdio>
#include <cstring>

namespace CF {

namespace {

// Keeps bytes in a vector, with one object type serving both fixed and editable data; a flag set
// at construction tells them apart. Functions that read accept either kind, while those that write
// go through asMutableData and do nothing to the bytes when it yields null. The class table ties
// these objects to the runtime's compare, hash, describe and delete operations. Equality looks at
// the bytes alone, so a mutable buffer can equal an immutable one.
bool equalData(CFTypeRef a, CFTypeRef b)
{
    return static_cast<const CFDataObject*>(a)->bytes == static_cast<const CFDataObject*>(b)->bytes;
}

CFHashCode hashData(CFTypeRef object)
{
    CFHashCode hash = 14695981039346656037ull;  // FNV-1a over the first 80 bytes is enough to spread buffers
    const auto& bytes = static_cast<const CFDataObject*>(object)->bytes;
    for (size_t i = 0; i < bytes.size() && i < 80; ++i)
        hash = (hash ^ bytes[i]) * 1099511628211ull;
    // Mixing in the full length separates buffers that share their first 80 bytes but differ in
    // size.
    return hash ^ bytes.size();
}

std::string describeData(CFTypeRef object)
{
    std::string text = "<";
    // Room for two hex digits and the terminator snprintf writes; byte 10 becomes "0a".
    char hex[3];
    for (UInt8 byte : static_cast<const CFDataObject*>(object)->bytes) {
        std::snprintf(hex, sizeof(hex), "%02x", byte);
        text += hex;
    }
    return text + ">";
}

constexpr TypeClass kDataClass{kDataTypeId, deleteAs<CFDataObject>, equalData, hashData, describeData};

CFDataObject* asMutableData(CFMutableDataRef data, const char* function)
{
    return asMutable<CFDataObject>(data, function, "data is immutable");
}

}  // namespace
}  // namespace CF

CFDataObject::CFDataObject(std::vector<UInt8> contents, bool mutableBytes)
    : Object(&CF::kDataClass), bytes(std::move(contents)), isMutable(mutableBytes)
{
}

CFTypeID CFDataGetTypeID(void)
{
    return CF::kDataTypeId;
}

CFDataRef CFDataCreate(CFAllocatorRef, const UInt8* bytes, CFIndex length)
{
    // A null pointer is accepted with length 0 and makes an empty object.
    if (length < 0 || (!bytes && length > 0)) {
        CF::report("CFDataCreate", "no bytes");
        return nullptr;
    }
    return new CFDataObject(std::vector<UInt8>(bytes, bytes + length), false);
}

CFDataRef CFDataCreateCopy(CFAllocatorRef, CFDataRef data)
{
    auto* source = CF::as<CFDataObject>(data, "CFDataCreateCopy");
    if (!source)
        return nullptr;
    // An immutable source can be shared by taking another reference; a mutable one needs its bytes
    // copied, or later edits would show in the copy.
    if (!source->isMutable)
        return static_cast<CFDataRef>(CFRetain(source));
    return new CFDataObject(source->bytes, false);
}

CFMutableDataRef CFDataCreateMutable(CFAllocatorRef, CFIndex)
{
    return new CFDataObject({}, true);
}

CFMutableDataRef CFDataCreateMutableCopy(CFAllocatorRef, CFIndex, CFDataRef data)
{
    auto* source = CF::as<CFDataObject>(data, "CFDataCreateMutableCopy");
    return source ? new CFDataObject(source->bytes, true) : nullptr;
}

CFIndex CFDataGetLength(CFDataRef data)
{
    auto* object = CF::as<CFDataObject>(data, "CFDataGetLength");
    return object ? CFIndex(object->bytes.size()) : 0;
}

const UInt8* CFDataGetBytePtr(CFDataRef data)
{
    // Gives empty data, and an object that fails the check, a valid address to return instead of
    // null.
    static const UInt8 empty = 0;
    auto* object = CF::as<CFDataObject>(data, "CFDataGetBytePtr");
    return object && !object->bytes.empty() ? object->bytes.data() : &empty;
}

UInt8* CFDataGetMutableBytePtr(CFMutableDataRef data)
{
    static UInt8 empty = 0;
    auto* object = CF::asMutableData(data, "CFDataGetMutableBytePtr");
    if (!object)
        return nullptr;
    return object->bytes.empty() ? &empty : object->bytes.data();
}

void CFDataGetBytes(CFDataRef data, CFRange range, UInt8* buffer)
{
    auto* object = CF::as<CFDataObject>(data, "CFDataGetBytes");
    if (!object || !buffer)
        return;
    auto size = CFIndex(object->bytes.size());
    // Subtracting avoids the overflow that location + length could reach: with 10 bytes and length
    // 4, location 6 passes and 7 is refused.
    if (range.location < 0 || range.length < 0 || range.location > size - range.length) {
        CF::report("CFDataGetBytes", "range outside the data");
        return;
    }
    if (range.length)
        std::memcpy(buffer, object->bytes.data() + range.location, size_t(range.length));
}

// Growing fills the new tail with zeros and shrinking cuts the end off. Growth can move the
// buffer, so byte pointers fetched earlier must be fetched again.
void CFDataSetLength(CFMutableDataRef data, CFIndex length)
{
    auto* object = CF::asMutableData(data, "CFDataSetLength");
    if (object && length >= 0)
        object->bytes.resize(size_t(length), 0);
}

void CFDataAppendBytes(CFMutableDataRef data, const UInt8* bytes, CFIndex length)
{
    auto* object = CF::asMutableData(data, "CFDataAppendBytes");
    if (object && bytes && length > 0)
        object->bytes.insert(object->bytes.end(), bytes, bytes + length);
}
