// Reference counting, description and equality of every object.
#include <Foundation/NSObject.h>

#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSString.h>

#include "Constants.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

// Gives objects an atomic reference count that starts at 1, the reference of whoever created them,
// and default answers for subclasses to override. The release that finds the count at 1 deletes
// the object, while a count of kImmortal is left alone by retain and release. Equality and hash
// both rest on the address, so they agree.
NSObject::NSObject() : m_refs(1), m_observers(nullptr) {}

NSObject* NSObject::retain()
{
    if (m_refs.load(std::memory_order_relaxed) != Foundation::kImmortal)
        m_refs.fetch_add(1, std::memory_order_relaxed);
    return this;
}

void NSObject::release()
{
    if (m_refs.load(std::memory_order_relaxed) == Foundation::kImmortal)
        return;
    // fetch_sub returns the old count. Acquire-release ordering lets the deleting thread see what
    // other threads wrote before their releases.
    if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

NSObject* NSObject::autorelease()
{
    NSAutoreleasePool::addObject(this);
    return this;
}

NSUInteger NSObject::retainCount() const
{
    long refs = m_refs.load(std::memory_order_relaxed);
    return refs == Foundation::kImmortal ? NSUInteger(-1) : NSUInteger(refs);
}

std::string NSObject::className() const
{
    const char* mangled = typeid(*this).name();
    int status = 0;
    // The demangler allocates with malloc, hence std::free.
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(mangled);
}

NSString* NSObject::description() const
{
    return NSString::stringWithFormat("<%s: %p>", className().c_str(), static_cast<const void*>(this));
}

bool NSObject::isEqual(const NSObject* other) const
{
    return other == this;
}

NSUInteger NSObject::hash() const
{
    return NSUInteger(reinterpret_cast<uintptr_t>(this));
}

CFTypeRef NSObject::copyPropertyList() const
{
    // Null means that the object has no property list form.
    return nullptr;
}

void Foundation::makeImmortal(NSObject* object)
{
    // Call this before other threads can reach the object, since retain checks and changes the
    // count in two steps.
    object->m_refs.store(kImmortal);
}
