// Metaclasses: the class table filled at load time, allocation by name and safe casts.
#include <libkern/c++/OSMetaClass.h>
#include <libkern/c++/OSObject.h>
#include <libkern/c++/OSSymbol.h>

#include <Machine/Log.h>

#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace {

// Registers metaclasses by name, so that objects can be created and cast from a class name. Each
// metaclass constructor adds itself, lookups take the same mutex, and casts walk the superclass
// links without touching the table. The transparent std::less<> lets a lookup use a string_view
// without building a std::string.
struct ClassTable {
    std::mutex mutex;
    std::map<std::string, const OSMetaClass*, std::less<>> classes;
};

// Filled by the metaclass constructors during static initialisation, so it is built on first use.
ClassTable& classTable()
{
    // Never deleted, so the table is still there for static destructors that look classes up.
    static ClassTable* table = new ClassTable;
    return *table;
}

}  // namespace

// The superclass pointer is only stored, so that metaclass need not be constructed yet. A second
// class of the same name still works through its own pointer, but lookups by name find the first.
OSMetaClass::OSMetaClass(const char* className, const OSMetaClass* superClass, unsigned int classSize,
                         Allocator allocator)
    : m_className(className), m_superClass(superClass), m_classSize(classSize), m_allocator(allocator)
{
    ClassTable& table = classTable();
    std::lock_guard<std::mutex> lock(table.mutex);
    if (!table.classes.emplace(className, this).second)
        Machine::Log::write(std::string("OSMetaClass: class ") + className + " is defined twice; the first stays");
}

OSObject* OSMetaClass::alloc() const
{
    return m_allocator ? m_allocator() : nullptr;
}

const OSSymbol* OSMetaClass::getClassNameSymbol() const
{
    const OSSymbol* symbol = m_nameSymbol.load();
    if (!symbol) {
        const OSSymbol* created = OSSymbol::withCString(m_className);  // kept for the life of the class
        // Threads may race here without a lock. The loser's failed exchange loads the winner's
        // pointer into symbol, and its own extra reference is released.
        if (m_nameSymbol.compare_exchange_strong(symbol, created))
            symbol = created;
        else
            created->release();
    }
    return symbol;
}

bool OSMetaClass::inheritsFrom(const OSMetaClass* other) const
{
    // Starts at this class, so a class inherits from itself; the walk ends at the root's null
    // superclass.
    for (const OSMetaClass* m = this; m; m = m->m_superClass)
        if (m == other)
            return true;
    return false;
}

const OSMetaClass* OSMetaClass::getMetaClassWithName(const char* name)
{
    if (!name)
        return nullptr;
    ClassTable& table = classTable();
    std::lock_guard<std::mutex> lock(table.mutex);
    auto it = table.classes.find(std::string_view(name));
    return it == table.classes.end() ? nullptr : it->second;
}

const OSMetaClass* OSMetaClass::getMetaClassWithName(const OSSymbol* name)
{
    return name ? getMetaClassWithName(name->getCStringNoCopy()) : nullptr;
}

OSObject* OSMetaClass::allocClassWithName(const char* name)
{
    // The table lock is already released when alloc runs, so a constructor may look classes up
    // itself.
    const OSMetaClass* meta = getMetaClassWithName(name);
    return meta ? meta->alloc() : nullptr;
}

OSObject* OSMetaClass::allocClassWithName(const OSString* name)
{
    return name ? allocClassWithName(name->getCStringNoCopy()) : nullptr;
}

OSObject* OSMetaClass::allocClassWithName(const OSSymbol* name)
{
    return name ? allocClassWithName(name->getCStringNoCopy()) : nullptr;
}

const OSMetaClassBase* OSMetaClassBase::metaCast(const OSMetaClass* toType) const
{
    return toType && getMetaClass()->inheritsFrom(toType) ? this : nullptr;
}

const OSMetaClassBase* OSMetaClassBase::metaCast(const char* className) const
{
    // An unknown name gives a null metaclass, which the other overload turns into a null result.
    return metaCast(OSMetaClass::getMetaClassWithName(className));
}

const OSMetaClassBase* OSMetaClassBase::metaCast(const OSString* className) const
{
    return className ? metaCast(className->getCStringNoCopy()) : nullptr;
}

const OSMetaClassBase* OSMetaClassBase::safeMetaCast(const OSMetaClassBase* object, const OSMetaClass* toType)
{
    return object ? object->metaCast(toType) : nullptr;
}
