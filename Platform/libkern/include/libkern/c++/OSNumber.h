// A kernel number of up to 64 bits.
#pragma once

#include <libkern/c++/OSObject.h>

// Keeps the value beside its width in bits, and the container tests expect the value to be cut to
// that width and a width of 0 to be refused.
class OSNumber : public OSObject {
    OSDeclareDefaultStructors(OSNumber);

public:
    static OSNumber* withNumber(unsigned long long value, unsigned int numberOfBits);
    virtual bool init(unsigned long long value, unsigned int numberOfBits);

    unsigned int numberOfBits() const { return m_bits; }
    // Rounds up to whole bytes: 8 bits give 1, and 12 bits give (12 + 7) / 8 = 2.
    unsigned int numberOfBytes() const { return (m_bits + 7) / 8; }
    unsigned char unsigned8BitValue() const { return (unsigned char)m_value; }
    unsigned short unsigned16BitValue() const { return (unsigned short)m_value; }
    unsigned int unsigned32BitValue() const { return (unsigned int)m_value; }
    unsigned long long unsigned64BitValue() const { return m_value; }

    void setValue(unsigned long long value);
    // The cast makes a negative step wrap modulo 2^64, so adding -1 subtracts 1.
    void addValue(long long value) { setValue(m_value + (unsigned long long)value); }

    bool isEqualTo(const OSNumber* other) const;
    bool isEqualTo(const OSMetaClassBase* other) const override;

private:
    unsigned long long m_value;
    unsigned int m_bits;
};
