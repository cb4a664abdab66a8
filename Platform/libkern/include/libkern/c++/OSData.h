// A growable block of bytes.
#pragma once

#include <libkern/c++/OSObject.h>

#include <vector>

class OSData : public OSObject {
    OSDeclareDefaultStructors(OSData);

public:
    static OSData* withCapacity(unsigned int capacity);
    static OSData* withBytes(const void* bytes, unsigned int length);
    static OSData* withData(const OSData* other);

    const void* getBytesNoCopy() const { return m_bytes.empty() ? nullptr : m_bytes.data(); }
    // The `length` bytes at `offset`, or null when they are not all inside.
    const void* getBytesNoCopy(unsigned int offset, unsigned int length) const;
    unsigned int getLength() const { return unsigned(m_bytes.size()); }

    bool appendBytes(const void* bytes, unsigned int length);
    bool appendBytes(const OSData* other);

    bool isEqualTo(const void* bytes, unsigned int length) const;
    bool isEqualTo(const OSData* other) const;
    bool isEqualTo(const OSMetaClassBase* other) const override;

private:
    std::vector<unsigned char> m_bytes;
};
