// The root kernel object: zero-filled allocation, reference counting, init and free.
#include <libkern/c++/OSObject.h>

#include <cstring>
#include <new>

// Gives kernel objects zeroed memory and a shared count whose last release calls the virtual free,
// which deletes the object.
const OSMetaClass OSObject::gMetaClass("OSObject", nullptr, sizeof(OSObject), nullptr);
const OSMetaClass* const OSObject::metaClass = &OSObject::gMetaClass;

void* OSObject::operator new(size_t size)
{
    void* memory = ::operator new(size);
    std::memset(memory, 0, size);
    return memory;
}

void OSObject::operator delete(void* memory, size_t)
{
    ::operator delete(memory);
}

OSObject::OSObject()
{
    gMetaClass.instanceConstructed();
}

OSObject::~OSObject()
{
    gMetaClass.instanceDestructed();
}

bool OSObject::init()
{
    return true;
}

void OSObject::free()
{
    delete this;
}

void OSObject::retain() const
{
    m_retainCount.fetch_add(1, std::memory_order_relaxed);
}

void OSObject::release() const
{
    // fetch_sub returns the count before the subtraction, so 1 marks the last reference;
    // acquire-release makes other threads' earlier writes visible before free.
    if (m_retainCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        const_cast<OSObject*>(this)->free();
}
