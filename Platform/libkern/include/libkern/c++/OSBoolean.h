// The two kernel booleans; they live for the whole run, so retain and release do nothing.
#pragma once

#include <libkern/c++/OSObject.h>

class OSBoolean : public OSObject {
    OSDeclareDefaultStructors(OSBoolean);

public:
    static OSBoolean* withBoolean(bool value);

    bool isTrue() const { return m_value; }
    bool isFalse() const { return !m_value; }
    bool getValue() const { return m_value; }

    void retain() const override {}
    void release() const override {}
    bool isEqualTo(const OSMetaClassBase* other) const override { return this == other; }

    static OSBoolean* trueValue();
    static OSBoolean* falseValue();

private:
    static OSBoolean* create(bool value);
    bool m_value;
};

#define kOSBooleanTrue (OSBoolean::trueValue())
#define kOSBooleanFalse (OSBoolean::falseValue())
