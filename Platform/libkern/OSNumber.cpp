// Kernel numbers.
#include <libkern/c++/OSNumber.h>

// Holds an integer cut to a width of 1 to 64 bits; equality compares the values and ignores the
// widths.
#define super OSObject
OSDefineMetaClassAndStructors(OSNumber, OSObject)

OSNumber* OSNumber::withNumber(unsigned long long value, unsigned int numberOfBits)
{
    OSNumber* number = new OSNumber;
    if (!number->init(value, numberOfBits)) {
        number->release();
        return nullptr;
    }
    return number;
}

bool OSNumber::init(unsigned long long value, unsigned int numberOfBits)
{
    if (numberOfBits == 0 || numberOfBits > 64 || !super::init())
        return false;
    // Set first, because setValue masks by it.
    m_bits = numberOfBits;
    setValue(value);
    return true;
}

void OSNumber::setValue(unsigned long long value)
{
    // Shifting by 64 is undefined, so that width skips the mask. With 8 bits, 300 & 255 stores 44.
    m_value = m_bits == 64 ? value : value & ((1ull << m_bits) - 1);
}

bool OSNumber::isEqualTo(const OSNumber* other) const
{
    return other && other->m_value == m_value;
}

bool OSNumber::isEqualTo(const OSMetaClassBase* other) const
{
    return isEqualTo(OSDynamicCast(OSNumber, other));
}
