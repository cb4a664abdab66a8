// Dictionaries of retained keys and objects, in the order the keys were first added.
#include <Foundation/NSDictionary.h>

#include <Foundation/NSArray.h>
#include <Foundation/NSException.h>
#include <Foundation/NSString.h>

#include "Constants.h"
#include "PropertyListFiles.h"

// Keeps key and object pairs in one vector, m_entries, and finds a key by walking it from the
// front. Changes go through put and remove, which retain and release both halves of a pair, so an
// equal key is not added twice and the order of first adding holds. Lookups, listings, equality
// and the property list conversion read the same vector. The mutable class puts public calls on
// top of put and remove, while the base class raises on setValue.
NSDictionary::NSDictionary() = default;

// Goes through put, so a repeated key keeps its first place but takes the last object: (a, 1), (b,
// 2), (a, 3) gives a = 3, b = 2.
NSDictionary::NSDictionary(std::initializer_list<std::pair<id, id>> entries)
{
    for (const auto& [key, object] : entries)
        put(key, object);
}

NSDictionary::~NSDictionary()
{
    for (auto& [key, object] : m_entries) {
        key->release();
        object->release();
    }
}

NSDictionary* NSDictionary::dictionary()
{
    return NSAutoreleased<NSDictionary>();
}

NSDictionary* NSDictionary::dictionaryWithObjectsAndKeys(std::initializer_list<std::pair<id, id>> keysAndObjects)
{
    return NSAutoreleased<NSDictionary>(keysAndObjects);
}

NSDictionary* NSDictionary::dictionaryWithDictionary(const NSDictionary* other)
{
    auto* copy = NSAutoreleased<NSDictionary>();
    if (other) {
        for (const auto& [key, object] : other->m_entries)
            copy->put(key, object);
    }
    return copy;
}

NSDictionary* NSDictionary::fromCF(CFDictionaryRef dictionary)
{
    return dynamic_cast<NSDictionary*>(Foundation::objectFromPropertyList(dictionary, false));
}

NSDictionary* NSDictionary::dictionaryWithContentsOfFile(const NSString* path)
{
    return dynamic_cast<NSDictionary*>(Foundation::readPropertyListFile(path, false));
}

// Returns the index of the equal key, or -1 for a null or absent one. The hash is compared before
// isEqual, so keys that are equal must also hash alike or they are not found.
NSInteger NSDictionary::find(const NSObject* key) const
{
    if (!key)
        return -1;
    NSUInteger wanted = key->hash();
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].first->hash() == wanted && m_entries[i].first->isEqual(key))
            return NSInteger(i);
    }
    return -1;
}

void NSDictionary::put(id key, id object)
{
    if (!key || !object)
        NSException::raise(NSInvalidArgumentException, "setObject:forKey: nil %s", key ? "object" : "key");
    // Retained before the old object is released, so putting the object that is already stored
    // can't destroy it in between.
    object->retain();
    NSInteger at = find(key);
    if (at >= 0) {
        // After the swap, object is the replaced value, and releasing it gives up the dictionary's
        // old hold. The stored key stays and the new one is not retained.
        std::swap(m_entries[size_t(at)].second, object);
        object->release();
        return;
    }
    key->retain();
    m_entries.emplace_back(key, object);
}

void NSDictionary::remove(const NSObject* key)
{
    NSInteger at = find(key);
    if (at < 0)
        return;
    auto entry = m_entries[size_t(at)];
    // The pair is copied out and erased before the releases, because key may be the stored key
    // itself and a destructor run by a release must find the entry already gone.
    m_entries.erase(m_entries.begin() + at);
    entry.first->release();
    entry.second->release();
}

NSUInteger NSDictionary::count() const
{
    return m_entries.size();
}

// The object comes back without an extra retain, so a caller that needs it after its entry is
// replaced or removed must retain it.
id NSDictionary::objectForKey(const NSObject* key) const
{
    NSInteger at = find(key);
    return at < 0 ? nullptr : m_entries[size_t(at)].second;
}

NSArray* NSDictionary::allKeys() const
{
    auto* keys = NSMutableArray::array();
    for (const auto& entry : m_entries)
        keys->addObject(entry.first);
    return keys;
}

NSArray* NSDictionary::allValues() const
{
    auto* values = NSMutableArray::array();
    for (const auto& entry : m_entries)
        values->addObject(entry.second);
    return values;
}

bool NSDictionary::writeToFile(const NSString* path, bool atomically) const
{
    return Foundation::writePropertyListFile(this, path, atomically);
}

id NSDictionary::valueForKey(NSString* key)
{
    return objectForKey(key);
}

void NSDictionary::setValue(id, NSString* key)
{
    NSException::raise(NSInvalidArgumentException, "setValue:forKey: \"%s\" on an immutable dictionary",
                       key ? key->UTF8String() : "(null)");
}

NSString* NSDictionary::description() const
{
    std::string text = "{";
    for (const auto& [key, object] : m_entries)
        text += " " + key->description()->utf8() + " = " + object->description()->utf8() + ";";
    return NSString::string(text + " }");
}

bool NSDictionary::isEqual(const NSObject* other) const
{
    auto* dictionary = dynamic_cast<const NSDictionary*>(other);
    if (!dictionary || dictionary->count() != count())
        return false;
    // Keys are unique on both sides and the counts are equal, so finding each of our keys over
    // there is enough; order plays no part.
    for (const auto& [key, object] : m_entries) {
        id theirs = dictionary->objectForKey(key);
        if (!theirs || !object->isEqual(theirs))
            return false;
    }
    return true;
}

// Equal dictionaries have equal counts, so they hash alike whatever their order.
NSUInteger NSDictionary::hash() const
{
    return m_entries.size();
}

// The caller must release the result. One key or object that has no property list form fails the
// whole dictionary with nullptr.
CFTypeRef NSDictionary::copyPropertyList() const
{
    CFMutableDictionaryRef dictionary = CFDictionaryCreateMutable(
        nullptr, CFIndex(m_entries.size()), &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    for (const auto& [key, object] : m_entries) {
        CFTypeRef cfKey = key->copyPropertyList();
        CFTypeRef cfObject = object->copyPropertyList();
        // CF retains what it stores, so our own copies are released below whether or not the pair
        // went in.
        if (cfKey && cfObject)
            CFDictionarySetValue(dictionary, cfKey, cfObject);
        if (cfKey)
            CFRelease(cfKey);
        if (cfObject)
            CFRelease(cfObject);
        if (!cfKey || !cfObject) {
            CFRelease(dictionary);
            return nullptr;
        }
    }
    return dictionary;
}

NSMutableDictionary* NSMutableDictionary::dictionary()
{
    return NSAutoreleased<NSMutableDictionary>();
}

NSMutableDictionary* NSMutableDictionary::dictionaryWithDictionary(const NSDictionary* other)
{
    auto* copy = NSAutoreleased<NSMutableDictionary>();
    copy->addEntriesFromDictionary(other);
    return copy;
}

void NSMutableDictionary::setObject(id object, id key)
{
    put(key, object);
}

void NSMutableDictionary::removeObjectForKey(const NSObject* key)
{
    remove(key);
}

void NSMutableDictionary::removeAllObjects()
{
    while (!m_entries.empty())
        remove(m_entries.back().first);
}

void NSMutableDictionary::addEntriesFromDictionary(const NSDictionary* other)
{
    if (!other)
        return;
    for (const auto& [key, object] : other->entries())
        put(key, object);
}

// A null value removes the key, where setObject would raise.
void NSMutableDictionary::setValue(id value, NSString* key)
{
    willChangeValueForKey(key);
    if (value)
        put(key, value);
    else
        remove(key);
    didChangeValueForKey(key);
}
