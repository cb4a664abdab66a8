// Conversion between CF values and the plain values that cross the transport.
#include "CFConversion.h"

#include <vector>

namespace IOKitLib {

namespace {

std::optional<PropertyValue> numberFromCF(CFNumberRef number)
{
    // A PropertyValue keeps integers only, as bit patterns, so a floating-point number has no form
    // here and is refused rather than rounded.
    if (CFNumberIsFloatType(number))
        return std::nullopt;
    SInt64 value = 0;
    // Reading through a signed 64-bit type sign-extends narrower numbers: a 32-bit -1 is handed on
    // as 64 set bits, with the width 32 taken from its 4 bytes.
    CFNumberGetValue(number, kCFNumberSInt64Type, &value);
    return PropertyValue::number(uint64_t(value), unsigned(CFNumberGetByteSize(number)) * 8);
}

// All or nothing: one key that is not a string, or one value without a plain form at any depth,
// fails the whole dictionary, so a matching dictionary never crosses with a condition silently
// missing.
std::optional<PropertyValue> dictionaryFromCF(CFDictionaryRef dictionary)
{
    CFIndex count = CFDictionaryGetCount(dictionary);
    std::vector<const void*> keys(static_cast<size_t>(count));
    std::vector<const void*> values(static_cast<size_t>(count));
    // Fills the two arrays in parallel, so index i pairs a key with its value. The pointers are
    // borrowed from the dictionary and must not be released here.
    CFDictionaryGetKeysAndValues(dictionary, keys.data(), values.data());
    PropertyValue result = PropertyValue::dictionary();
    for (CFIndex i = 0; i < count; ++i) {
        if (!keys[size_t(i)] || CFGetTypeID(keys[size_t(i)]) != CFStringGetTypeID())
            return std::nullopt;
        std::optional<std::string> key = stringFromCF(static_cast<CFStringRef>(keys[size_t(i)]));
        // Recurses for nested dictionaries and arrays.
        std::optional<PropertyValue> value = propertyValueFromCF(values[size_t(i)]);
        if (!key || !value)
            return std::nullopt;
        result.add(std::move(*key), std::move(*value));
    }
    return result;
}

// Fails as a whole on the first item that has no plain form, as dictionaryFromCF does.
std::optional<PropertyValue> arrayFromCF(CFArrayRef array)
{
    PropertyValue result = PropertyValue::array();
    for (CFIndex i = 0; i < CFArrayGetCount(array); ++i) {
        std::optional<PropertyValue> item = propertyValueFromCF(CFArrayGetValueAtIndex(array, i));
        if (!item)
            return std::nullopt;
        result.append(std::move(*item));
    }
    return result;
}

// The narrowest signed CF type that holds the unsigned value of its width: a kernel number of 32 bits with its
// top bit set reads back as the same positive value, not as a negative one.
CFNumberRef createNumber(uint64_t value, unsigned bits)
{
    // For 32 bits and 0xFFFFFFFF, the shift by 31 leaves 1, so the number is made 64 bits wide and
    // reads as 4294967295; 0x7FFFFFFF stays at 32. A 64-bit value has no wider type to go to, so
    // with its top bit set it reads as negative.
    bool topBitSet = bits < 64 && (value >> (bits - 1)) != 0;
    unsigned width = topBitSet ? bits * 2 : bits;
    switch (width) {
    case 8: {
        SInt8 v = SInt8(value);
        return CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt8Type, &v);
    }
    case 16: {
        SInt16 v = SInt16(value);
        return CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt16Type, &v);
    }
    case 32: {
        SInt32 v = SInt32(value);
        return CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &v);
    }
    default: {
        SInt64 v = SInt64(value);
        return CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt64Type, &v);
    }
    }
}

// Unlike dictionaryFromCF, this leaves out an entry whose key or value cannot be created and keeps
// the rest. A repeated key ends up with its last value.
CFTypeRef createDictionary(const PropertyValue& value)
{
    CFMutableDictionaryRef dictionary = CFDictionaryCreateMutable(
        kCFAllocatorDefault, CFIndex(value.entries().size()), &kCFTypeDictionaryKeyCallBacks,
        &kCFTypeDictionaryValueCallBacks);
    for (const auto& [key, item] : value.entries()) {
        CFStringRef cfKey = CFStringCreateWithCString(kCFAllocatorDefault, key.c_str(), kCFStringEncodingUTF8);
        CFTypeRef cfItem = createCFValue(item);
        if (cfKey && cfItem)
            CFDictionarySetValue(dictionary, cfKey, cfItem);
        // The dictionary's callbacks took their own references, so the ones from creation are
        // dropped here, also when only one of the pair was created.
        if (cfKey)
            CFRelease(cfKey);
        if (cfItem)
            CFRelease(cfItem);
    }
    return dictionary;
}

CFTypeRef createArray(const PropertyValue& value)
{
    CFMutableArrayRef array =
        CFArrayCreateMutable(kCFAllocatorDefault, CFIndex(value.items().size()), &kCFTypeArrayCallBacks);
    // An item that cannot be created is skipped, so those after it move down one index.
    for (const PropertyValue& item : value.items()) {
        if (CFTypeRef cfItem = createCFValue(item)) {
            CFArrayAppendValue(array, cfItem);
            CFRelease(cfItem);
        }
    }
    return array;
}

}  // namespace

std::optional<std::string> stringFromCF(CFStringRef string)
{
    if (!string)
        return std::nullopt;
    // The direct pointer is only a shortcut: CF may return null for a perfectly good string, and
    // the copy below then does the work.
    if (const char* direct = CFStringGetCStringPtr(string, kCFStringEncodingUTF8))
        return std::string(direct);
    // The worst-case UTF-8 length for the string's characters, plus one byte for the terminator.
    CFIndex size = CFStringGetMaximumSizeForEncoding(CFStringGetLength(string), kCFStringEncodingUTF8) + 1;
    std::vector<char> buffer(size_t(size), '\0');
    if (!CFStringGetCString(string, buffer.data(), size, kCFStringEncodingUTF8))
        return std::nullopt;
    return std::string(buffer.data());
}

std::optional<PropertyValue> propertyValueFromCF(CFTypeRef value)
{
    if (!value)
        return std::nullopt;
    // CF type IDs are known only at run time, so the type is picked by comparisons and not by a
    // switch.
    CFTypeID type = CFGetTypeID(value);
    if (type == CFStringGetTypeID()) {
        std::optional<std::string> text = stringFromCF(static_cast<CFStringRef>(value));
        return text ? std::optional(PropertyValue::string(std::move(*text))) : std::nullopt;
    }
    if (type == CFNumberGetTypeID())
        return numberFromCF(static_cast<CFNumberRef>(value));
    if (type == CFBooleanGetTypeID())
        return PropertyValue::boolean(CFBooleanGetValue(static_cast<CFBooleanRef>(value)));
    if (type == CFDataGetTypeID()) {
        CFDataRef data = static_cast<CFDataRef>(value);
        const UInt8* bytes = CFDataGetBytePtr(data);
        return PropertyValue::data(std::vector<uint8_t>(bytes, bytes + CFDataGetLength(data)));
    }
    if (type == CFDictionaryGetTypeID())
        return dictionaryFromCF(static_cast<CFDictionaryRef>(value));
    if (type == CFArrayGetTypeID())
        return arrayFromCF(static_cast<CFArrayRef>(value));
    return std::nullopt;
}

// The caller owns the result and releases it; null means that it could not be created, which the
// container builders check for.
CFTypeRef createCFValue(const PropertyValue& value)
{
    switch (value.kind()) {
    case PropertyValue::Kind::String:
        return CFStringCreateWithCString(kCFAllocatorDefault, value.text().c_str(), kCFStringEncodingUTF8);
    case PropertyValue::Kind::Number:
        return createNumber(value.numberValue(), value.numberBits());
    case PropertyValue::Kind::Data:
        return CFDataCreate(kCFAllocatorDefault, value.bytes().data(), CFIndex(value.bytes().size()));
    case PropertyValue::Kind::Boolean:
        // The booleans are shared constants; the retain gives the caller a reference to release,
        // as with the created values.
        return CFRetain(value.booleanValue() ? kCFBooleanTrue : kCFBooleanFalse);
    case PropertyValue::Kind::Dictionary:
        return createDictionary(value);
    case PropertyValue::Kind::Array:
        return createArray(value);
    }
    return nullptr;
}

}  // namespace IOKitLib
