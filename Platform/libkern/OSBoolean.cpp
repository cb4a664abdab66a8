// The two kernel booleans.
#include <libkern/c++/OSBoolean.h>

// Hands out two shared instances, each built on first use by a static local, so equal values give
// the same pointer and comparing addresses is enough.
OSDefineMetaClassAndStructors(OSBoolean, OSObject)

OSBoolean* OSBoolean::create(bool value)
{
    OSBoolean* boolean = new OSBoolean;
    boolean->m_value = value;
    return boolean;
}

OSBoolean* OSBoolean::trueValue()
{
    static OSBoolean* value = create(true);
    return value;
}

OSBoolean* OSBoolean::falseValue()
{
    static OSBoolean* value = create(false);
    return value;
}

OSBoolean* OSBoolean::withBoolean(bool value)
{
    return value ? trueValue() : falseValue();
}
