// Key-value coding through the class's property table, and observing of keys.
#include <Foundation/NSObject.h>

#include <Foundation/NSArray.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSException.h>
#include <Foundation/NSString.h>
#include <Foundation/NSValue.h>

#include <map>
#include <mutex>
#include <vector>

// Implements key-value coding and observing for NSObject. A class describes its keys in an
// NSPropertyTable, which valueForKey and setValue search from the class towards its bases.
// setValue brackets the setter with willChangeValueForKey and didChangeValueForKey; code that
// changes a value by other means has to make the same pair of calls to be observed. The first call
// stores the old value and the second takes it back and notifies. Observer entries and stored
// values live in a per-object Observers block, made when the first observer is added and guarded
// by its own mutex.
NSString* const NSKeyValueChangeKindKey = NSSTR("kind");
NSString* const NSKeyValueChangeNewKey = NSSTR("new");
NSString* const NSKeyValueChangeOldKey = NSSTR("old");
NSString* const NSKeyValueChangeNotificationIsPriorKey = NSSTR("notificationIsPrior");

// Getter and setter may each be empty, in which case the lookup goes on to the base table for that
// half alone.
struct NSPropertyTable::Entries {
    std::map<std::string, std::pair<Getter, Setter>> byKey;
};

NSPropertyTable::NSPropertyTable(const NSPropertyTable* base) : m_base(base), m_entries(new Entries) {}

NSPropertyTable::~NSPropertyTable()
{
    delete m_entries;
}

// A second add for the same key replaces both functions. Returning the table lets calls be
// chained.
NSPropertyTable& NSPropertyTable::add(const std::string& key, Getter getter, Setter setter)
{
    m_entries->byKey[key] = {std::move(getter), std::move(setter)};
    return *this;
}

// The nearest table with a non-empty getter wins, so a derived class overrides its base by adding
// the same key. The pointer refers into the map and stays usable as long as the table does, since
// map nodes don't move when other keys are added.
const NSPropertyTable::Getter* NSPropertyTable::getter(const std::string& key) const
{
    auto found = m_entries->byKey.find(key);
    if (found != m_entries->byKey.end() && found->second.first)
        return &found->second.first;
    return m_base ? m_base->getter(key) : nullptr;
}

// Searched separately from the getter: a key added here without a setter still uses the base's
// setter if there is one.
const NSPropertyTable::Setter* NSPropertyTable::setter(const std::string& key) const
{
    auto found = m_entries->byKey.find(key);
    if (found != m_entries->byKey.end() && found->second.second)
        return &found->second.second;
    return m_base ? m_base->setter(key) : nullptr;
}

// With no table every key is unknown, so a class without an override raises on any key.
const NSPropertyTable* NSObject::propertyTable() const
{
    return nullptr;
}

namespace {

// Raises and never returns, which lets callers use the looked-up pointer without a further check.
[[noreturn]] void unknownKey(const NSObject* object, const char* method, NSString* key)
{
    NSException::raise("NSUnknownKeyException", "%s: %s is not key value coding-compliant for the key \"%s\"", method,
                       object->className().c_str(), key ? key->UTF8String() : "(null)");
}

}  // namespace

id NSObject::valueForKey(NSString* key)
{
    const NSPropertyTable* table = propertyTable();
    const NSPropertyTable::Getter* getter = table && key ? table->getter(key->utf8()) : nullptr;
    if (!getter)
        unknownKey(this, "valueForKey", key);
    return (*getter)(this);
}

// The setter is looked up before willChangeValueForKey, so an unknown key raises without observers
// hearing of a change or an old value being left pending.
void NSObject::setValue(id value, NSString* key)
{
    const NSPropertyTable* table = propertyTable();
    const NSPropertyTable::Setter* setter = table && key ? table->setter(key->utf8()) : nullptr;
    if (!setter)
        unknownKey(this, "setValue:forKey", key);
    willChangeValueForKey(key);
    (*setter)(this, value);
    didChangeValueForKey(key);
}

// Walks one key at a time: "a.b.c" asks this object for "a", the result for "b" and that result
// for "c". A nil on the way ends the walk with nil, while an unknown key still raises.
id NSObject::valueForKeyPath(NSString* keyPath)
{
    id object = this;
    for (id key : *keyPath->componentsSeparatedByString(NSSTR("."))) {
        if (!object)
            return nullptr;
        object = object->valueForKey(static_cast<NSString*>(key));
    }
    return object;
}

// Splits at the last dot: for "a.b.c" the dot is at 3, so the owner is the value at "a.b" and the
// key set on it is "c". If the owner is nil, nothing is set and nothing is raised.
void NSObject::setValueForKeyPath(id value, NSString* keyPath)
{
    NSRange lastDot = keyPath->rangeOfString(NSSTR("."), NSBackwardsSearch);
    if (lastDot.location == NSUInteger(NSNotFound)) {
        setValue(value, keyPath);
        return;
    }
    id owner = valueForKeyPath(keyPath->substringToIndex(lastDot.location));
    if (owner)
        owner->setValue(value, keyPath->substringFromIndex(lastDot.location + 1));
}

// Observers of this object's keys, and the old values kept between will- and didChange.
struct NSObject::Observers {
    struct Entry {
        // A plain pointer that is not retained here, so an observer must be removed before it is
        // destroyed.
        NSObject* observer;
        std::string key;
        NSKeyValueObservingOptions options;
        void* context;
    };
    // Guards entries and oldValues. It is not recursive, so no getter or observer may be called
    // while it is held.
    std::mutex lock;
    std::vector<Entry> entries;
    // A stack per key, so nested changes of the same key pair each didChange with the latest
    // willChange.
    std::map<std::string, std::vector<NSRef<NSObject>>> oldValues;

    // Returns a copy so that the caller can notify without the lock; observers may then add or
    // remove entries during the notification.
    std::vector<Entry> observing(const std::string& key)
    {
        std::lock_guard<std::mutex> hold(lock);
        std::vector<Entry> matching;
        for (const Entry& entry : entries) {
            if (entry.key == key)
                matching.push_back(entry);
        }
        return matching;
    }
};

NSObject::~NSObject()
{
    delete m_observers.load();
}

// Makes the block on first use without a lock. If two threads race, one exchange succeeds; the
// other thread deletes its own block and returns the winner's, which the failed exchange has
// loaded into existing.
NSObject::Observers* NSObject::observers()
{
    Observers* existing = m_observers.load(std::memory_order_acquire);
    if (existing)
        return existing;
    auto* made = new Observers;
    if (m_observers.compare_exchange_strong(existing, made, std::memory_order_acq_rel))
        return made;
    delete made;
    return existing;
}

namespace {

// The current value for a change dictionary; NSNull's place is taken by leaving the entry out.
id currentValue(NSObject* object, NSString* key)
{
    // Observing a key that has no getter is allowed: the exception becomes nil and the change
    // dictionary goes out without that value.
    try {
        return object->valueForKey(key);
    } catch (const NSException&) {
        return nullptr;
    }
}

NSDictionary* changeDictionary(id oldValue, id newValue, bool prior)
{
    auto* change = NSMutableDictionary::dictionary();
    change->setObject(NSNumber::numberWithInteger(NSKeyValueChangeSetting), NSKeyValueChangeKindKey);
    if (oldValue)
        change->setObject(oldValue, NSKeyValueChangeOldKey);
    if (newValue)
        change->setObject(newValue, NSKeyValueChangeNewKey);
    if (prior)
        change->setObject(NSNumber::numberWithBool(true), NSKeyValueChangeNotificationIsPriorKey);
    return change;
}

}  // namespace

void NSObject::addObserver(NSObject* observer, NSString* keyPath, NSKeyValueObservingOptions options, void* context)
{
    if (!observer || !keyPath)
        NSException::raise(NSInvalidArgumentException, "addObserver: nil %s", observer ? "key path" : "observer");
    Observers* all = observers();
    {
        std::lock_guard<std::mutex> hold(all->lock);
        all->entries.push_back({observer, keyPath->utf8(), options, context});
    }
    // The initial notice is sent directly to the new observer, after the lock is released, and
    // carries the value only if New was asked for too.
    if (options & NSKeyValueObservingOptionInitial) {
        id value = options & NSKeyValueObservingOptionNew ? currentValue(this, keyPath) : nullptr;
        observer->observeValueForKeyPath(keyPath, this, changeDictionary(nullptr, value, false), context);
    }
}

// Removes one matching entry per call, the earliest added, so an observer added twice for a key
// must be removed twice. No match is not an error.
void NSObject::removeObserver(NSObject* observer, NSString* keyPath)
{
    Observers* all = m_observers.load(std::memory_order_acquire);
    if (!all || !keyPath)
        return;
    std::lock_guard<std::mutex> hold(all->lock);
    for (auto entry = all->entries.begin(); entry != all->entries.end(); ++entry) {
        if (entry->observer == observer && entry->key == keyPath->utf8()) {
            all->entries.erase(entry);
            return;
        }
    }
}

void NSObject::willChangeValueForKey(NSString* key)
{
    Observers* all = m_observers.load(std::memory_order_acquire);
    if (!all || !key)
        return;
    std::vector<Observers::Entry> watching = all->observing(key->utf8());
    bool wantsOld = false;
    // The getter is run only if some observer needs the old value.
    for (const auto& entry : watching)
        wantsOld = wantsOld || (entry.options & (NSKeyValueObservingOptionOld | NSKeyValueObservingOptionPrior));
    id old = wantsOld ? currentValue(this, key) : nullptr;
    {
        std::lock_guard<std::mutex> hold(all->lock);
        // Pushed even when old is nil, so that each didChange finds the entry of its own
        // willChange.
        all->oldValues[key->utf8()].push_back(old);
    }
    for (const auto& entry : watching) {
        if (entry.options & NSKeyValueObservingOptionPrior) {
            id oldValue = entry.options & NSKeyValueObservingOptionOld ? old : nullptr;
            entry.observer->observeValueForKeyPath(key, this, changeDictionary(oldValue, nullptr, true), entry.context);
        }
    }
}

void NSObject::didChangeValueForKey(NSString* key)
{
    Observers* all = m_observers.load(std::memory_order_acquire);
    if (!all || !key)
        return;
    // Keeps the old value alive through the notifications, after its stack entry is gone.
    NSRef<NSObject> old;
    {
        std::lock_guard<std::mutex> hold(all->lock);
        auto& pending = all->oldValues[key->utf8()];
        // The stack is empty if the first observer was added after willChange; the notice then
        // goes out without an old value.
        if (!pending.empty()) {
            old = pending.back();
            pending.pop_back();
        }
    }
    // Looked up afresh, so observers added or removed since willChange are taken into account.
    std::vector<Observers::Entry> watching = all->observing(key->utf8());
    bool wantsNew = false;
    for (const auto& entry : watching)
        wantsNew = wantsNew || (entry.options & NSKeyValueObservingOptionNew);
    id value = wantsNew ? currentValue(this, key) : nullptr;
    for (const auto& entry : watching) {
        id oldValue = entry.options & NSKeyValueObservingOptionOld ? old.get() : nullptr;
        id newValue = entry.options & NSKeyValueObservingOptionNew ? value : nullptr;
        entry.observer->observeValueForKeyPath(key, this, changeDictionary(oldValue, newValue, false), entry.context);
    }
}

void NSObject::observeValueForKeyPath(NSString*, id, NSDictionary*, void*) {}
