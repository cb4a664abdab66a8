// Symbol-keyed collections of retained objects.
#include <libkern/c++/OSDictionary.h>
#include <libkern/c++/OSSymbol.h>

#include <algorithm>
#include <cstring>
#include <utility>

// Stores key and object pairs in a vector and finds them by a linear scan over the key text, so
// lookup cost grows with the count. The overloads funnel into one version that does the work. Each
// entry owns one reference to its key and one to its object, and changes bump the version that
// iterators compare.
#define super OSCollection
OSDefineMetaClassAndStructors(OSDictionary, OSCollection)

OSDictionary* OSDictionary::withCapacity(unsigned int capacity)
{
    OSDictionary* dictionary = new OSDictionary;
    if (!dictionary->initWithCapacity(capacity)) {
        dictionary->release();
        return nullptr;
    }
    return dictionary;
}

OSDictionary* OSDictionary::withDictionary(const OSDictionary* other, unsigned int capacity)
{
    if (!other)
        return nullptr;
    // The larger size is reserved: 5 entries with the default capacity 0 reserve 5, so the merge
    // need not reallocate.
    OSDictionary* dictionary = withCapacity(std::max(other->getCount(), capacity));
    dictionary->merge(other);
    return dictionary;
}

bool OSDictionary::initWithCapacity(unsigned int capacity)
{
    if (!super::init())
        return false;
    m_entries.reserve(capacity);
    return true;
}

void OSDictionary::free()
{
    flushCollection();
    super::free();
}

void OSDictionary::flushCollection()
{
    std::vector<Entry> entries;
    // The entries move to a local first, so a free triggered by these releases finds the
    // dictionary already empty rather than half torn down.
    entries.swap(m_entries);
    changed();
    for (const Entry& entry : entries) {
        entry.key->release();
        entry.object->release();
    }
}

OSObject* OSDictionary::iterationObjectAt(unsigned int index) const
{
    return index < m_entries.size() ? const_cast<OSSymbol*>(m_entries[index].key) : nullptr;
}

OSDictionary::Entry* OSDictionary::find(const char* key)
{
    // as_const picks the const overload; without it this would call itself forever.
    return const_cast<Entry*>(std::as_const(*this).find(key));
}

const OSDictionary::Entry* OSDictionary::find(const char* key) const
{
    if (!key)
        return nullptr;
    for (const Entry& entry : m_entries)
        if (std::strcmp(entry.key->getCStringNoCopy(), key) == 0)
            return &entry;
    return nullptr;
}

bool OSDictionary::setObject(const OSSymbol* key, const OSMetaClassBase* object)
{
    if (!key || !object)
        return false;
    // Taken before the old object is released, so storing the same object again cannot drop its
    // last reference.
    object->retain();
    OSObject* value = static_cast<OSObject*>(const_cast<OSMetaClassBase*>(object));
    if (Entry* entry = find(key->getCStringNoCopy())) {
        OSObject* old = entry->object;
        entry->object = value;
        changed();
        old->release();
    } else {
        key->retain();
        m_entries.push_back({key, value});
        changed();
    }
    return true;
}

bool OSDictionary::setObject(const OSString* key, const OSMetaClassBase* object)
{
    return key && setObject(key->getCStringNoCopy(), object);
}

bool OSDictionary::setObject(const char* key, const OSMetaClassBase* object)
{
    if (!key)
        return false;
    const OSSymbol* symbol = OSSymbol::withCString(key);
    bool done = setObject(symbol, object);
    // Drops the reference from withCString; a new entry has retained the key for itself, and a
    // failed or replacing call needs none.
    symbol->release();
    return done;
}

OSObject* OSDictionary::getObject(const OSSymbol* key) const
{
    return key ? getObject(key->getCStringNoCopy()) : nullptr;
}

OSObject* OSDictionary::getObject(const OSString* key) const
{
    return key ? getObject(key->getCStringNoCopy()) : nullptr;
}

OSObject* OSDictionary::getObject(const char* key) const
{
    const Entry* entry = find(key);
    return entry ? entry->object : nullptr;
}

void OSDictionary::removeObject(const OSSymbol* key)
{
    if (key)
        removeObject(key->getCStringNoCopy());
}

void OSDictionary::removeObject(const OSString* key)
{
    if (key)
        removeObject(key->getCStringNoCopy());
}

void OSDictionary::removeObject(const char* key)
{
    Entry* entry = find(key);
    if (!entry)
        return;
    // Copied because erase shifts later entries into this slot: removing index 1 of 3 leaves the
    // third entry where the pointer aims.
    Entry removed = *entry;
    m_entries.erase(m_entries.begin() + (entry - m_entries.data()));
    changed();
    removed.key->release();
    removed.object->release();
}

bool OSDictionary::merge(const OSDictionary* other)
{
    if (!other)
        return false;
    // On a shared key the other's object wins: {a:1, b:2} merged with {b:3, c:4} gives a:1, b:3,
    // c:4.
    for (const Entry& entry : other->m_entries)
        setObject(entry.key, entry.object);
    return true;
}

bool OSDictionary::isEqualTo(const OSDictionary* other) const
{
    // Keys are unique, so equal counts plus a match for each key here prove the key sets equal;
    // order plays no part.
    if (!other || other->getCount() != getCount())
        return false;
    for (const Entry& entry : m_entries) {
        OSObject* theirs = other->getObject(entry.key);
        if (!theirs || !entry.object->isEqualTo(theirs))
            return false;
    }
    return true;
}

bool OSDictionary::isEqualTo(const OSMetaClassBase* other) const
{
    return isEqualTo(OSDynamicCast(OSDictionary, other));
}
