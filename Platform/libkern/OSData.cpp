// Growable byte blocks.
#include <libkern/c++/OSData.h>

#include <cstring>

// Copies caller bytes into an owned vector, so the source may go away after the call. Creation
// from bytes and appending share one path, which accepts a null pointer only with length zero.
#define super OSObject
OSDefineMetaClassAndStructors(OSData, OSObject)

OSData* OSData::withCapacity(unsigned int capacity)
{
    OSData* data = new OSData;
    data->m_bytes.reserve(capacity);
    return data;
}

OSData* OSData::withBytes(const void* bytes, unsigned int length)
{
    if (!bytes && length)
        return nullptr;
    OSData* data = withCapacity(length);
    data->appendBytes(bytes, length);
    return data;
}

OSData* OSData::withData(const OSData* other)
{
    return other ? withBytes(other->getBytesNoCopy(), other->getLength()) : nullptr;
}

const void* OSData::getBytesNoCopy(unsigned int offset, unsigned int length) const
{
    // Comparing with the space left avoids the wrap that offset + length could suffer: with 8
    // bytes, offset 6 and length 2 pass, while length 3 gives null.
    if (length == 0 || offset > m_bytes.size() || length > m_bytes.size() - offset)
        return nullptr;
    return m_bytes.data() + offset;
}

bool OSData::appendBytes(const void* bytes, unsigned int length)
{
    if (!bytes && length)
        return false;
    const unsigned char* begin = static_cast<const unsigned char*>(bytes);
    m_bytes.insert(m_bytes.end(), begin, begin + length);
    return true;
}

bool OSData::appendBytes(const OSData* other)
{
    return other && appendBytes(other->getBytesNoCopy(), other->getLength());
}

bool OSData::isEqualTo(const void* bytes, unsigned int length) const
{
    // The zero-length test keeps memcmp from being handed null pointers when both sides are empty.
    return length == m_bytes.size() && (length == 0 || std::memcmp(bytes, m_bytes.data(), length) == 0);
}

bool OSData::isEqualTo(const OSData* other) const
{
    return other && other->m_bytes == m_bytes;
}

bool OSData::isEqualTo(const OSMetaClassBase* other) const
{
    return isEqualTo(OSDynamicCast(OSData, other));
}
