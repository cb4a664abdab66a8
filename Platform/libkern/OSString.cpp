// Immutable kernel strings.
#include <libkern/c++/OSString.h>

// Copies a C string into an owned text at init; equality compares the text, and an object that is
// not a string compares unequal.
#define super OSObject
OSDefineMetaClassAndStructors(OSString, OSObject)

OSString* OSString::withCString(const char* text)
{
    OSString* string = new OSString;
    if (!string->initWithCString(text)) {
        // A null text fails init, so the half-made object is released and the caller gets null.
        string->release();
        return nullptr;
    }
    return string;
}

OSString* OSString::withString(const OSString* other)
{
    return other ? withCString(other->getCStringNoCopy()) : nullptr;
}

bool OSString::initWithCString(const char* text)
{
    if (!text || !super::init())
        return false;
    m_text = text;
    return true;
}

bool OSString::isEqualTo(const char* text) const
{
    return text && m_text == text;
}

bool OSString::isEqualTo(const OSString* other) const
{
    return other && m_text == other->m_text;
}

bool OSString::isEqualTo(const OSMetaClassBase* other) const
{
    return isEqualTo(OSDynamicCast(OSString, other));
}
