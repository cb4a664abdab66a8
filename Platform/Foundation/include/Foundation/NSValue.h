// Numbers and booleans, convertible to and from CFNumberRef and CFBooleanRef.
#pragma once

#include <Foundation/NSObject.h>

#include <cstdint>

class NSNumber : public NSObject {
public:
    enum class Kind { Boolean, Integer, Real };
    explicit NSNumber(bool value) : m_kind(Kind::Boolean), m_integer(value), m_real(value) {}
    explicit NSNumber(int value) : NSNumber(Integer{}, int64_t(value)) {}
    explicit NSNumber(long value) : NSNumber(Integer{}, int64_t(value)) {}
    explicit NSNumber(long long value) : NSNumber(Integer{}, int64_t(value)) {}
    explicit NSNumber(unsigned value) : NSNumber(Integer{}, int64_t(value)) {}
    explicit NSNumber(unsigned long value) : NSNumber(Integer{}, int64_t(value)) {}
    explicit NSNumber(double value) : m_kind(Kind::Real), m_integer(integerPart(value)), m_real(value) {}
    explicit NSNumber(float value) : NSNumber(double(value)) {}

    static NSNumber* numberWithBool(bool value);
    static NSNumber* numberWithInt(int value);
    static NSNumber* numberWithInteger(NSInteger value);
    static NSNumber* numberWithUnsignedInt(unsigned value);
    static NSNumber* numberWithLongLong(long long value);
    static NSNumber* numberWithDouble(double value);
    static NSNumber* numberWithFloat(float value);
    // A CFNumber or CFBoolean; nil for anything else.
    static NSNumber* fromCF(CFTypeRef number);

    Kind kind() const { return m_kind; }
    bool boolValue() const { return m_kind == Kind::Real ? m_real != 0 : m_integer != 0; }
    // The integer conversions are defined for every value, as they read numbers from files: a real goes toward
    // zero, NaN gives 0, and a value beyond the type's range gives its nearest limit (an integer kept as unsigned
    // wraps as in C: -1 is 4294967295).
    int intValue() const;
    NSInteger integerValue() const { return NSInteger(m_integer); }
    unsigned unsignedIntValue() const;
    long long longLongValue() const { return m_integer; }
    double doubleValue() const { return m_real; }
    float floatValue() const { return float(m_real); }
    NSString* stringValue() const;

    NSString* description() const override;
    bool isEqual(const NSObject* other) const override;
    NSUInteger hash() const override;
    CFTypeRef copyPropertyList() const override;

private:
    struct Integer {};
    // The real toward zero, clamped to 64 bits; NaN gives 0.
    static int64_t integerPart(double value);
    NSNumber(Integer, int64_t value) : m_kind(Kind::Integer), m_integer(value), m_real(double(value)) {}
    Kind m_kind;
    int64_t m_integer;
    double m_real;
};
