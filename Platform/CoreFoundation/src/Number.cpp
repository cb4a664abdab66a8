// CFNumber (64-bit integers and doubles with the size they were made with) and the CFBoolean constants.
#include "Runtime.h"

#include <CoreFoundation/CFNumber.h>
#include <Machine/ClampedInteger.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace CF {

namespace {

enum class Storage { Integer, Float };

// How a number is held and how wide its C type was. The value itself is kept as int64_t or double,
// so the size matters only for reporting the type and for conversions.
struct Kind {
    Storage storage;
    CFIndex size;  // bytes of the C type
};

// The C type behind each number type.
bool kindOf(CFNumberType type, Kind& kind)
{
    // Several names share one kind, such as kCFNumberIntType and kCFNumberSInt32Type. An unknown
    // type returns false and leaves `kind` unset, so callers must test the result first.
    switch (type) {
    case kCFNumberSInt8Type: case kCFNumberCharType:
        kind = {Storage::Integer, 1};
        return true;
    case kCFNumberSInt16Type: case kCFNumberShortType:
        kind = {Storage::Integer, 2};
        return true;
    case kCFNumberSInt32Type: case kCFNumberIntType:
        kind = {Storage::Integer, 4};
        return true;
    case kCFNumberSInt64Type: case kCFNumberLongType: case kCFNumberLongLongType: case kCFNumberCFIndexType:
    case kCFNumberNSIntegerType:
        kind = {Storage::Integer, 8};
        return true;
    case kCFNumberFloat32Type: case kCFNumberFloatType:
        kind = {Storage::Float, 4};
        return true;
    case kCFNumberFloat64Type: case kCFNumberDoubleType: case kCFNumberCGFloatType:
        kind = {Storage::Float, 8};
        return true;
    default:
        return false;
    }
}

}  // namespace
}  // namespace CF

struct CFNumberObject : CF::Object {
    static constexpr CFTypeID kTypeId = CF::kNumberTypeId;
    CFNumberObject(CF::Kind numberKind, int64_t i, double d);

    // Fixed at creation, and it tells which of the two values below counts; CFNumberCreate sets
    // the other to zero.
    CF::Kind kind;
    int64_t integer;  // when kind.storage is Integer
    double real;      // when kind.storage is Float
};

// Immortal, and its class has no delete function: the two static instances below are never freed.
struct CFBooleanObject : CF::Object {
    static constexpr CFTypeID kTypeId = CF::kBooleanTypeId;
    constexpr CFBooleanObject(const CF::TypeClass* type, bool v) : Object(type, CF::kImmortal), value(v) {}
    bool value;
};

namespace CF {

namespace {

// -1, 0 or 1 comparing exactly, also between an integer and a double.
int compareNumbers(const CFNumberObject* a, const CFNumberObject* b)
{
    // Two integers or two doubles compare directly. Mixed pairs avoid turning the integer into a
    // double, which would round 9007199254740993 to 9007199254740992 and call different numbers
    // equal.
    bool aFloat = a->kind.storage == Storage::Float, bFloat = b->kind.storage == Storage::Float;
    if (!aFloat && !bFloat)
        return a->integer < b->integer ? -1 : a->integer > b->integer;
    if (aFloat && bFloat)
        return a->real < b->real ? -1 : a->real > b->real;
    // An integer against a double: compare on the double's integral part first, then its fraction.
    bool flip = aFloat;
    // From here the integer counts as the left side, and `flip` turns the result round at the end
    // if it was really the right one.
    int64_t i = aFloat ? b->integer : a->integer;
    double d = aFloat ? a->real : b->real;
    int result;
    // 9223372036854775808.0 is 2^63, one more than the largest int64_t. Doubles beyond either
    // limit are settled here because casting them below would be undefined; NaN sorts above every
    // integer.
    if (std::isnan(d) || d >= 9223372036854775808.0)
        result = -1;
    else if (d < -9223372036854775808.0)
        result = 1;
    else {
        // For 3 against 3.5 the whole parts are equal and the remaining fraction gives -1; for -3
        // against -3.5 it gives 1.
        double whole = std::trunc(d);
        auto w = static_cast<int64_t>(whole);
        if (i != w)
            result = i < w ? -1 : 1;
        else
            result = d > whole ? -1 : d < whole ? 1 : 0;
    }
    return flip ? -result : result;
}

bool equalNumbers(CFTypeRef a, CFTypeRef b)
{
    return compareNumbers(static_cast<const CFNumberObject*>(a), static_cast<const CFNumberObject*>(b)) == 0;
}

// Numbers that compare equal need equal hashes, whatever type they were made with, so 3.0 hashes
// as the integer 3 while 2.5 hashes by its bits.
CFHashCode hashNumber(CFTypeRef object)
{
    auto* number = static_cast<const CFNumberObject*>(object);
    if (number->kind.storage == Storage::Integer)
        return CFHashCode(number->integer);
    double d = number->real;
    // The bounds keep the cast in the range of int64_t; infinity passes the trunc test but fails
    // them.
    if (d == std::trunc(d) && d >= -9.2e18 && d <= 9.2e18)
        return CFHashCode(static_cast<int64_t>(d));  // equal to the integer it equals
    CFHashCode bits;
    std::memcpy(&bits, &d, sizeof(bits));
    return bits;
}

std::string describeNumber(CFTypeRef object)
{
    auto* number = static_cast<const CFNumberObject*>(object);
    return number->kind.storage == Storage::Integer ? std::to_string(number->integer) : formatReal(number->real);
}

constexpr TypeClass kNumberClass{kNumberTypeId, deleteAs<CFNumberObject>, equalNumbers, hashNumber, describeNumber};
constexpr TypeClass kBooleanClass{kBooleanTypeId, nullptr, nullptr, nullptr, [](CFTypeRef object) {
                                      return std::string(static_cast<const CFBooleanObject*>(object)->value ? "true"
                                                                                                          : "false");
                                  }};

// Copies the bytes, so `out` needs no particular alignment.
template <class T>
void storeClamped(double value, void* out)
{
    T converted = Machine::clampedInteger<T>(value);
    std::memcpy(out, &converted, sizeof(T));
}

// Keeps the low bytes and reports whether the value survived. 300 stored as int8_t becomes 44 and
// returns false, so the output is written even on failure. Doubles saturate in storeClamped
// instead.
template <class T>
bool storeInteger(int64_t value, void* out)
{
    T converted = static_cast<T>(value);
    std::memcpy(out, &converted, sizeof(T));
    return static_cast<int64_t>(converted) == value;
}

// A double cut towards zero into an integer of `size` bytes, saturating at its limits.
bool storeIntegerFromDouble(double d, CFIndex size, void* out)
{
    switch (size) {
    case 1: storeClamped<int8_t>(d, out); break;
    case 2: storeClamped<int16_t>(d, out); break;
    case 4: storeClamped<int32_t>(d, out); break;
    default: storeClamped<int64_t>(d, out); break;
    }
    // The limit is 2^7 = 128 for one byte: -128.0 is exact and 128.0 is not. False means that the
    // stored integer differs from the double, through its range, a fraction or NaN.
    double limit = std::ldexp(1.0, int(size * 8 - 1));
    return !std::isnan(d) && d >= -limit && d < limit && d == std::trunc(d);
}

}  // namespace
}  // namespace CF

CFNumberObject::CFNumberObject(CF::Kind numberKind, int64_t i, double d)
    : Object(&CF::kNumberClass), kind(numberKind), integer(i), real(d)
{
}

namespace {
// Made at compile time, so the two constants are ready before other static initializers run.
constinit CFBooleanObject s_true(&CF::kBooleanClass, true);
constinit CFBooleanObject s_false(&CF::kBooleanClass, false);
}  // namespace

const CFBooleanRef kCFBooleanTrue = &s_true;
const CFBooleanRef kCFBooleanFalse = &s_false;

CFTypeID CFBooleanGetTypeID(void)
{
    return CF::kBooleanTypeId;
}

Boolean CFBooleanGetValue(CFBooleanRef boolean)
{
    auto* object = CF::as<CFBooleanObject>(boolean, "CFBooleanGetValue");
    return object && object->value;
}

CFTypeID CFNumberGetTypeID(void)
{
    return CF::kNumberTypeId;
}

// Reads as many bytes from valuePtr as the type is wide, so the two must agree. The bytes are
// copied, so the pointer needs no alignment and the value may go away afterwards.
CFNumberRef CFNumberCreate(CFAllocatorRef, CFNumberType type, const void* valuePtr)
{
    CF::Kind kind;
    if (!CF::kindOf(type, kind) || !valuePtr) {
        CF::report("CFNumberCreate", valuePtr ? "unknown number type" : "NULL value");
        return nullptr;
    }
    if (kind.storage == CF::Storage::Float) {
        double d;
        // Every float fits a double exactly, so widening loses nothing; the size of 4 still
        // records the original type.
        if (kind.size == 4) {
            float f;
            std::memcpy(&f, valuePtr, sizeof(f));
            d = f;
        } else {
            std::memcpy(&d, valuePtr, sizeof(d));
        }
        return new CFNumberObject(kind, 0, d);
    }
    int64_t i;
    // Goes through the signed type of the same width so that the sign is extended: the byte 0xFF
    // becomes -1, not 255.
    switch (kind.size) {
    case 1: { int8_t v; std::memcpy(&v, valuePtr, 1); i = v; break; }
    case 2: { int16_t v; std::memcpy(&v, valuePtr, 2); i = v; break; }
    case 4: { int32_t v; std::memcpy(&v, valuePtr, 4); i = v; break; }
    default: std::memcpy(&i, valuePtr, 8); break;
    }
    return new CFNumberObject(kind, i, 0.0);
}

// Gives the fixed-width name for the stored size, not the name used at creation: a number made as
// kCFNumberIntType reports kCFNumberSInt32Type.
CFNumberType CFNumberGetType(CFNumberRef number)
{
    auto* object = CF::as<CFNumberObject>(number, "CFNumberGetType");
    if (!object)
        return 0;
    if (object->kind.storage == CF::Storage::Float)
        return object->kind.size == 4 ? kCFNumberFloat32Type : kCFNumberFloat64Type;
    switch (object->kind.size) {
    case 1: return kCFNumberSInt8Type;
    case 2: return kCFNumberSInt16Type;
    case 4: return kCFNumberSInt32Type;
    default: return kCFNumberSInt64Type;
    }
}

CFIndex CFNumberGetByteSize(CFNumberRef number)
{
    auto* object = CF::as<CFNumberObject>(number, "CFNumberGetByteSize");
    return object ? object->kind.size : 0;
}

Boolean CFNumberIsFloatType(CFNumberRef number)
{
    auto* object = CF::as<CFNumberObject>(number, "CFNumberIsFloatType");
    return object && object->kind.storage == CF::Storage::Float;
}

// Converts to the type asked for and returns true only if nothing was lost. After a lossy
// conversion the output still holds the nearest result the helpers give; after a NULL or unknown
// type nothing is written.
Boolean CFNumberGetValue(CFNumberRef number, CFNumberType type, void* valuePtr)
{
    auto* object = CF::as<CFNumberObject>(number, "CFNumberGetValue");
    CF::Kind want;
    if (!object || !valuePtr || !CF::kindOf(type, want))
        return false;
    bool fromFloat = object->kind.storage == CF::Storage::Float;
    if (want.storage == CF::Storage::Float) {
        double d = fromFloat ? object->real : static_cast<double>(object->integer);
        // An integer is exact if it survives the way back. The test against 2^63 comes first
        // because the largest int64_t rounds up to it, and casting that back would be undefined.
        bool exact = fromFloat || (d < 9223372036854775808.0 && static_cast<int64_t>(d) == object->integer);
        if (want.size == 4) {
            auto f = static_cast<float>(d);
            std::memcpy(valuePtr, &f, sizeof(f));
            // NaN never equals itself, so it needs its own test to count as exact.
            return exact && (static_cast<double>(f) == d || std::isnan(d));
        }
        std::memcpy(valuePtr, &d, sizeof(d));
        return exact;
    }
    if (fromFloat)
        return CF::storeIntegerFromDouble(object->real, want.size, valuePtr);
    switch (want.size) {
    case 1: return CF::storeInteger<int8_t>(object->integer, valuePtr);
    case 2: return CF::storeInteger<int16_t>(object->integer, valuePtr);
    case 4: return CF::storeInteger<int32_t>(object->integer, valuePtr);
    default: return CF::storeInteger<int64_t>(object->integer, valuePtr);
    }
}

CFComparisonResult CFNumberCompare(CFNumberRef a, CFNumberRef b, void*)
{
    auto* left = CF::as<CFNumberObject>(a, "CFNumberCompare");
    auto* right = CF::as<CFNumberObject>(b, "CFNumberCompare");
    // An argument that is not a number makes the pair equal, so this result alone does not prove
    // that both were valid.
    if (!left || !right)
        return kCFCompareEqualTo;
    // The -1, 0 and 1 are the values of kCFCompareLessThan, kCFCompareEqualTo and
    // kCFCompareGreaterThan.
    return CF::compareNumbers(left, right);
}
