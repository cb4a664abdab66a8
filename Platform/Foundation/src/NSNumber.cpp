// Numbers and booleans.
#include <Foundation/NSValue.h>

#include <Foundation/NSString.h>

#include <CoreFoundation/CFNumber.h>
#include <Machine/ClampedInteger.h>

#include <algorithm>
#include <climits>
#include <functional>

// Boxes booleans, integers and floating-point values in one type whose m_kind decides how the
// value is shown, compared and exported. The factories choose a constructor by the C++ type of
// their argument and return an autoreleased object, and fromCF picks a factory from the CF type it
// is given. Readers take m_integer or m_real as suits them, so the two have to describe the same
// value.
int64_t NSNumber::integerPart(double value)
{
    return Machine::clampedInteger<int64_t>(value);
}

int NSNumber::intValue() const
{
    // Clamps instead of wrapping, so 3000000000 gives 2147483647.
    return int(std::clamp<int64_t>(m_integer, INT_MIN, INT_MAX));
}

unsigned NSNumber::unsignedIntValue() const
{
    // A real is clamped and an integer wraps modulo 2^32: a negative real gives 0, while integer
    // -1 gives 4294967295.
    if (m_kind == Kind::Real)
        return unsigned(std::clamp<int64_t>(m_integer, 0, UINT_MAX));
    return unsigned(m_integer);
}

NSNumber* NSNumber::numberWithBool(bool value)
{
    return NSAutoreleased<NSNumber>(value);
}

NSNumber* NSNumber::numberWithInt(int value)
{
    return NSAutoreleased<NSNumber>(value);
}

NSNumber* NSNumber::numberWithInteger(NSInteger value)
{
    return NSAutoreleased<NSNumber>(value);
}

NSNumber* NSNumber::numberWithUnsignedInt(unsigned value)
{
    return NSAutoreleased<NSNumber>(value);
}

NSNumber* NSNumber::numberWithLongLong(long long value)
{
    return NSAutoreleased<NSNumber>(value);
}

NSNumber* NSNumber::numberWithDouble(double value)
{
    return NSAutoreleased<NSNumber>(value);
}

NSNumber* NSNumber::numberWithFloat(float value)
{
    return NSAutoreleased<NSNumber>(value);
}

NSNumber* NSNumber::fromCF(CFTypeRef number)
{
    if (!number)
        return nullptr;
    // A CFBoolean has a type ID of its own, so the number check below would turn it away as null.
    if (CFGetTypeID(number) == CFBooleanGetTypeID())
        return numberWithBool(CFBooleanGetValue(static_cast<CFBooleanRef>(number)));
    if (CFGetTypeID(number) != CFNumberGetTypeID())
        return nullptr;
    auto* cfNumber = static_cast<CFNumberRef>(number);
    if (CFNumberIsFloatType(cfNumber)) {
        double value = 0;
        CFNumberGetValue(cfNumber, kCFNumberFloat64Type, &value);
        return numberWithDouble(value);
    }
    // Integers stay out of double, which cannot hold 9007199254740993 exactly.
    long long value = 0;
    CFNumberGetValue(cfNumber, kCFNumberLongLongType, &value);
    return numberWithLongLong(value);
}

NSString* NSNumber::stringValue() const
{
    switch (m_kind) {
    case Kind::Boolean:
    case Kind::Integer:
        return NSString::stringWithFormat("%lld", (long long)m_integer);
    case Kind::Real:
        break;
    }
    // Seventeen significant digits are enough to read back the same double, at the price of 0.1
    // showing as 0.10000000000000001.
    return NSString::stringWithFormat("%.17g", m_real);
}

NSString* NSNumber::description() const
{
    return stringValue();
}

bool NSNumber::isEqual(const NSObject* other) const
{
    auto* number = dynamic_cast<const NSNumber*>(other);
    if (!number)
        return false;
    // One real operand is enough to compare both as doubles, so integer 1 equals real 1.0.
    if (m_kind == Kind::Real || number->m_kind == Kind::Real)
        return m_real == number->m_real;
    return m_integer == number->m_integer;
}

NSUInteger NSNumber::hash() const
{
    // Equal numbers hash alike whatever their kind.
    return m_real == double(m_integer) ? NSUInteger(m_integer) : NSUInteger(std::hash<double>()(m_real));
}

// The caller owns the result. The shared boolean constants are retained so that the caller's
// release balances here as it does for a newly created number.
CFTypeRef NSNumber::copyPropertyList() const
{
    switch (m_kind) {
    case Kind::Boolean:
        return CFRetain(m_integer ? kCFBooleanTrue : kCFBooleanFalse);
    case Kind::Integer:
        return CFNumberCreate(nullptr, kCFNumberSInt64Type, &m_integer);
    case Kind::Real:
        break;
    }
    return CFNumberCreate(nullptr, kCFNumberFloat64Type, &m_real);
}
