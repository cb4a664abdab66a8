// Registry entries: properties under their own lock, names, and parent/child links under the registry lock.
#include <IOKit/IORegistryEntry.h>

#include "Kernel.h"

#include <atomic>

// Property calls go through one dictionary guarded by the entry's own mutex. That mutex is not
// recursive, so the overloads that build a value or convert a key leave the locking to the
// overload they call. Names and links use the one recursive lock from Kernel::registryLock(). A
// link is stored twice, in the child's parents and in the parent's children, and attachToParent
// and detachFromParent change both sides under that lock. The iterators walk copies of the link
// arrays, so the graph may change during a walk.
#define super OSObject
OSDefineMetaClassAndStructors(IORegistryEntry, OSObject)

const IORegistryPlane* const gIOServicePlane = reinterpret_cast<const IORegistryPlane*>(kIOServicePlane);

namespace {

// Shared by all entries and atomic, since init takes no lock. The first entry gets 0x100000100,
// the next 0x100000101; an init that fails later has still used up its number.
std::atomic<uint64_t> g_nextEntryID{0x100000100};

// Takes over the caller's reference to the snapshot. The iterator holds its own reference to the
// array, so the array lives exactly as long as the iterator needs it.
OSIterator* iteratorOver(OSArray* snapshot)
{
    OSIterator* iterator = OSCollectionIterator::withCollection(snapshot);
    snapshot->release();
    return iterator;
}

}  // namespace

bool IORegistryEntry::init(OSDictionary* dictionary)
{
    if (!super::init())
        return false;
    // A given dictionary is copied, so later setProperty calls do not show up in the caller's
    // dictionary.
    m_properties = dictionary ? OSDictionary::withDictionary(dictionary) : OSDictionary::withCapacity(8);
    m_parents = OSArray::withCapacity(1);
    m_children = OSArray::withCapacity(2);
    m_entryID = g_nextEntryID++;
    // When one allocation failed this returns false with the others still set; free() copes with
    // that because its release macro skips null members.
    return m_properties && m_parents && m_children;
}

// A parent's child array holds a reference to this entry, so an entry that is still attached does
// not get here; detachFromParent has to come first.
void IORegistryEntry::free()
{
    OSSafeReleaseNULL(m_properties);
    OSSafeReleaseNULL(m_parents);
    OSSafeReleaseNULL(m_children);
    OSSafeReleaseNULL(m_name);
    super::free();
}

bool IORegistryEntry::setProperty(const OSSymbol* key, OSObject* value)
{
    std::lock_guard<std::mutex> guard(m_propertyLock);
    return m_properties && m_properties->setObject(key, value);
}

bool IORegistryEntry::setProperty(const OSString* key, OSObject* value)
{
    std::lock_guard<std::mutex> guard(m_propertyLock);
    return m_properties && m_properties->setObject(key, value);
}

bool IORegistryEntry::setProperty(const char* key, OSObject* value)
{
    std::lock_guard<std::mutex> guard(m_propertyLock);
    return m_properties && m_properties->setObject(key, value);
}

// Takes no lock itself: the overload it calls locks the mutex, and locking it twice on one thread
// would deadlock. The dictionary keeps its own reference to the string, so the one made here is
// released whether or not the store worked.
bool IORegistryEntry::setProperty(const char* key, const char* value)
{
    OSString* string = OSString::withCString(value);
    bool done = string && setProperty(key, string);
    OSSafeRelease(string);
    return done;
}

bool IORegistryEntry::setProperty(const char* key, bool value)
{
    // The boolean objects are shared constants, so unlike the other value overloads there is
    // nothing to release.
    return setProperty(key, OSBoolean::withBoolean(value));
}

bool IORegistryEntry::setProperty(const char* key, unsigned long long value, unsigned int numberOfBits)
{
    OSNumber* number = OSNumber::withNumber(value, numberOfBits);
    bool done = number && setProperty(key, number);
    OSSafeRelease(number);
    return done;
}

bool IORegistryEntry::setProperty(const char* key, void* bytes, unsigned int length)
{
    OSData* data = OSData::withBytes(bytes, length);
    bool done = data && setProperty(key, data);
    OSSafeRelease(data);
    return done;
}

void IORegistryEntry::removeProperty(const OSSymbol* key)
{
    std::lock_guard<std::mutex> guard(m_propertyLock);
    m_properties->removeObject(key);
}

void IORegistryEntry::removeProperty(const OSString* key)
{
    std::lock_guard<std::mutex> guard(m_propertyLock);
    m_properties->removeObject(key);
}

void IORegistryEntry::removeProperty(const char* key)
{
    std::lock_guard<std::mutex> guard(m_propertyLock);
    m_properties->removeObject(key);
}

// The result carries no reference for the caller. Use copyProperty when the value must outlive a
// concurrent change of the property.
OSObject* IORegistryEntry::getProperty(const OSSymbol* key) const
{
    std::lock_guard<std::mutex> guard(m_propertyLock);
    return m_properties ? m_properties->getObject(key) : nullptr;
}

OSObject* IORegistryEntry::getProperty(const OSString* key) const
{
    std::lock_guard<std::mutex> guard(m_propertyLock);
    return m_properties ? m_properties->getObject(key) : nullptr;
}

OSObject* IORegistryEntry::getProperty(const char* key) const
{
    std::lock_guard<std::mutex> guard(m_propertyLock);
    return m_properties ? m_properties->getObject(key) : nullptr;
}

// Goes by the key's characters to the C string overload, which does the locking and the retain. A
// null key gives null.
OSObject* IORegistryEntry::copyProperty(const OSSymbol* key) const
{
    return key ? copyProperty(key->getCStringNoCopy()) : nullptr;
}

OSObject* IORegistryEntry::copyProperty(const OSString* key) const
{
    return key ? copyProperty(key->getCStringNoCopy()) : nullptr;
}

OSObject* IORegistryEntry::copyProperty(const char* key) const
{
    std::lock_guard<std::mutex> guard(m_propertyLock);
    OSObject* value = m_properties ? m_properties->getObject(key) : nullptr;
    // The retain happens before the lock is let go, so another thread cannot remove the property
    // and free the value in between. The caller must release the result.
    if (value)
        value->retain();
    return value;
}

// Returns a new dictionary that the caller releases; adding or removing keys in it leaves the
// entry unchanged.
OSDictionary* IORegistryEntry::dictionaryWithProperties() const
{
    std::lock_guard<std::mutex> guard(m_propertyLock);
    return OSDictionary::withDictionary(m_properties);
}

// The plane is ignored: an entry has one name everywhere. Without a name set, the class name
// stands in. The pointer is the symbol's own storage, not a copy.
const char* IORegistryEntry::getName(const IORegistryPlane*) const
{
    std::lock_guard<std::recursive_mutex> guard(Kernel::registryLock());
    return m_name ? m_name->getCStringNoCopy() : getMetaClass()->getClassName();
}

void IORegistryEntry::setName(const char* name, const IORegistryPlane*)
{
    const OSSymbol* symbol = OSSymbol::withCString(name);
    const OSSymbol* old;
    {
        std::lock_guard<std::recursive_mutex> guard(Kernel::registryLock());
        old = m_name;
        m_name = symbol;
    }
    // The old symbol is released after the lock has been let go, so the lock covers only the
    // pointer swap.
    OSSafeRelease(old);
}

// Attaching to a parent twice succeeds without a second link, so one detachFromParent always
// undoes it. A null parent or the entry itself is refused.
bool IORegistryEntry::attachToParent(IORegistryEntry* parent, const IORegistryPlane*)
{
    if (!parent || parent == this)
        return false;
    std::lock_guard<std::recursive_mutex> guard(Kernel::registryLock());
    if (!m_parents || !parent->m_children)
        return false;
    if (m_parents->getNextIndexOfObject(parent, 0) != unsigned(-1))
        return true;
    // Each array retains what it holds, so parent and child keep each other alive until they are
    // detached.
    m_parents->setObject(parent);
    parent->m_children->setObject(this);
    return true;
}

void IORegistryEntry::detachFromParent(IORegistryEntry* parent, const IORegistryPlane*)
{
    if (!parent)
        return;
    // The links may hold the last references: drop them after the lock.
    retain();
    parent->retain();
    {
        std::lock_guard<std::recursive_mutex> guard(Kernel::registryLock());
        unsigned int index = m_parents->getNextIndexOfObject(parent, 0);
        if (index != unsigned(-1)) {
            m_parents->removeObject(index);
            // Being in m_parents implies being in the parent's children, since both are written
            // together under the lock. That is why this second index is not checked.
            parent->m_children->removeObject(parent->m_children->getNextIndexOfObject(this, 0));
        }
    }
    parent->release();
    release();
}

// Gives the parent attached first among those still linked, or null when there is none, without a
// reference for the caller. The cast is unchecked because only attachToParent fills the array, and
// it takes nothing but entries.
IORegistryEntry* IORegistryEntry::getParentEntry(const IORegistryPlane*) const
{
    std::lock_guard<std::recursive_mutex> guard(Kernel::registryLock());
    return m_parents ? static_cast<IORegistryEntry*>(m_parents->getObject(0)) : nullptr;
}

IORegistryEntry* IORegistryEntry::getChildEntry(const IORegistryPlane*) const
{
    std::lock_guard<std::recursive_mutex> guard(Kernel::registryLock());
    return m_children ? static_cast<IORegistryEntry*>(m_children->getObject(0)) : nullptr;
}

// The caller owns the returned array, which also retains its members. An entry without link arrays
// yields an empty array instead of null, so callers can loop over it directly.
OSArray* IORegistryEntry::copyParents() const
{
    std::lock_guard<std::recursive_mutex> guard(Kernel::registryLock());
    return m_parents ? OSArray::withArray(m_parents) : OSArray::withCapacity(0);
}

OSArray* IORegistryEntry::copyChildren() const
{
    std::lock_guard<std::recursive_mutex> guard(Kernel::registryLock());
    return m_children ? OSArray::withArray(m_children) : OSArray::withCapacity(0);
}

OSIterator* IORegistryEntry::getParentIterator(const IORegistryPlane*) const
{
    return iteratorOver(copyParents());
}

OSIterator* IORegistryEntry::getChildIterator(const IORegistryPlane*) const
{
    return iteratorOver(copyChildren());
}

// Looks at direct children only; a grandchild gives false.
bool IORegistryEntry::isParentOf(const IORegistryEntry* child) const
{
    std::lock_guard<std::recursive_mutex> guard(Kernel::registryLock());
    return m_children && m_children->getNextIndexOfObject(child, 0) != unsigned(-1);
}

IORegistryEntry* IORegistryEntry::getRegistryRoot()
{
    return Kernel::root();
}
