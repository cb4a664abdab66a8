// CFDictionary: immutable and mutable hashed collections with per-dictionary key and value callbacks.
#include "Dictionary.h"

#include <CoreFoundation/CFString.h>

#include <algorithm>
#include <vector>

namespace {

// Maps keys to values in a hash table whose ownership, equality and hashing come from callbacks
// each dictionary copies at creation. Writes from the public functions, creation and copying alike
// pass through CFDictionaryObject::set, which retains what it stores; removal and destruction give
// those references back through releaseEntry. Lookups hand out stored pointers without retaining
// them. A null callback means plain pointer behaviour: nothing retained or released, and identity
// for comparison. Copying string keys on entry keeps a caller's later edits from changing the hash
// of a key already filed.
const void* copyStringKey(CFAllocatorRef, const void* key)
{
    if (CFGetTypeID(key) == CFStringGetTypeID())
        return CFStringCreateCopy(kCFAllocatorDefault, static_cast<CFStringRef>(key));
    return CFRetain(key);
}

}  // namespace

const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks = {0,       CF::retainCallBack, CF::releaseCallBack,
                                                                CFCopyDescription, CFEqual,  CFHash};
// Differs from the table above just in how it takes keys in. A copied string and a retained object
// both leave one reference to give back, so the same release serves either.
const CFDictionaryKeyCallBacks kCFCopyStringDictionaryKeyCallBacks = {0,       copyStringKey, CF::releaseCallBack,
                                                                      CFCopyDescription, CFEqual, CFHash};
const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks = {0, CF::retainCallBack, CF::releaseCallBack,
                                                                    CFCopyDescription, CFEqual};

namespace CF {

namespace {

bool equalDictionaries(CFTypeRef a, CFTypeRef b)
{
    auto* left = static_cast<const CFDictionaryObject*>(a);
    auto* right = static_cast<const CFDictionaryObject*>(b);
    // With equal counts, finding every left key on the right is enough, and no second pass is
    // needed. Keys are looked up with the right side's callbacks, values compared with the left
    // side's.
    if (left->entries.size() != right->entries.size())
        return false;
    for (const auto& [key, value] : left->entries) {
        auto found = right->entries.find(key);
        if (found == right->entries.end() || !left->valueEqual(value, found->second))
            return false;
    }
    return true;
}

CFHashCode hashDictionary(CFTypeRef object)
{
    // Equal dictionaries have equal counts, so this agrees with equalDictionaries. Value callbacks
    // offer no hash, and a hash over the keys would have to be independent of table order.
    return static_cast<const CFDictionaryObject*>(object)->entries.size();
}

// Entries sorted by key text, so that the same dictionary always reads the same.
std::string describeDictionary(CFTypeRef object)
{
    auto* dictionary = static_cast<const CFDictionaryObject*>(object);
    std::vector<std::pair<std::string, std::string>> lines;
    for (const auto& [key, value] : dictionary->entries) {
        lines.emplace_back(describeElement(dictionary->keyCallBacks.copyDescription, key),
                           describeElement(dictionary->valueCallBacks.copyDescription, value));
    }
    // Pairs sort by key text and then by value text, which settles the order when two different
    // keys read the same.
    std::sort(lines.begin(), lines.end());
    std::string text = "{";
    for (const auto& [key, value] : lines)
        text += "\n    " + indented(key) + " = " + indented(value) + ";";
    return text + "\n}";
}

constexpr TypeClass kDictionaryClass{kDictionaryTypeId, deleteAs<CFDictionaryObject>, equalDictionaries,
                                     hashDictionary, describeDictionary};

CFDictionaryObject* asMutableDictionary(CFMutableDictionaryRef dictionary, const char* function)
{
    return asMutable<CFDictionaryObject>(dictionary, function, "dictionary is immutable");
}

CFDictionaryObject* copyOf(const CFDictionaryObject* source, bool isMutable)
{
    // The copy gets the source's callbacks and, by going through set, its own references, so
    // either dictionary can be released first.
    auto* copy = new CFDictionaryObject(&source->keyCallBacks, &source->valueCallBacks, isMutable);
    for (const auto& [key, value] : source->entries)
        copy->set(key, value);
    return copy;
}

void releaseEntry(const CFDictionaryObject* dictionary, const void* key, const void* value)
{
    if (dictionary->keyCallBacks.release)
        dictionary->keyCallBacks.release(kCFAllocatorDefault, key);
    if (dictionary->valueCallBacks.release)
        dictionary->valueCallBacks.release(kCFAllocatorDefault, value);
}

}  // namespace
}  // namespace CF

size_t CFDictionaryObject::KeyHash::operator()(const void* key) const
{
    // Without a hash callback the address serves as the hash, which matches KeyEqual's fallback to
    // identity.
    return callBacks->hash ? callBacks->hash(key) : reinterpret_cast<size_t>(key);
}

bool CFDictionaryObject::KeyEqual::operator()(const void* a, const void* b) const
{
    // The identity test comes first, so a key matches itself without calling out, and a null key
    // is found even though the callback might not accept one.
    return a == b || (callBacks->equal && callBacks->equal(a, b));
}

// The callback structs are copied, so the caller's need not outlive this call. The table's
// functors point at this object's own keyCallBacks, which is why that member must be declared
// before entries and the object must stay uncopied.
CFDictionaryObject::CFDictionaryObject(const CFDictionaryKeyCallBacks* keys, const CFDictionaryValueCallBacks* values,
                                       bool mutableEntries)
    : Object(&CF::kDictionaryClass), keyCallBacks(keys ? *keys : CFDictionaryKeyCallBacks{}),
      valueCallBacks(values ? *values : CFDictionaryValueCallBacks{}),
      entries(0, KeyHash{&keyCallBacks}, KeyEqual{&keyCallBacks}), isMutable(mutableEntries)
{
}

CFDictionaryObject::~CFDictionaryObject()
{
    for (const auto& [key, value] : entries)
        CF::releaseEntry(this, key, value);
}

void CFDictionaryObject::set(const void* key, const void* value)
{
    // The new value is retained before the old one is released. If both are the same object and
    // the dictionary holds its last reference, the reverse order would destroy it before it was
    // stored again.
    const void* newValue = valueCallBacks.retain ? valueCallBacks.retain(kCFAllocatorDefault, value) : value;
    auto found = entries.find(key);
    if (found != entries.end()) {
        const void* oldValue = found->second;
        // The key already in the table stays, and the equal key passed in is not retained.
        found->second = newValue;
        if (valueCallBacks.release)
            valueCallBacks.release(kCFAllocatorDefault, oldValue);
        return;
    }
    entries.emplace(keyCallBacks.retain ? keyCallBacks.retain(kCFAllocatorDefault, key) : key, newValue);
}

bool CFDictionaryObject::valueEqual(const void* a, const void* b) const
{
    return a == b || (valueCallBacks.equal && valueCallBacks.equal(a, b));
}

CFTypeID CFDictionaryGetTypeID(void)
{
    return CF::kDictionaryTypeId;
}

CFDictionaryRef CFDictionaryCreate(CFAllocatorRef, const void** keys, const void** values, CFIndex numValues,
                                   const CFDictionaryKeyCallBacks* keyCallBacks,
                                   const CFDictionaryValueCallBacks* valueCallBacks)
{
    if (numValues < 0 || ((!keys || !values) && numValues > 0)) {
        CF::report("CFDictionaryCreate", "no keys or values");
        return nullptr;
    }
    auto* dictionary = new CFDictionaryObject(keyCallBacks, valueCallBacks, false);
    // Repeated keys collapse into one entry and the last value wins: keys a, a with values 1, 2
    // leave a single a holding 2.
    for (CFIndex i = 0; i < numValues; ++i)
        dictionary->set(keys[i], values[i]);
    return dictionary;
}

CFDictionaryRef CFDictionaryCreateCopy(CFAllocatorRef, CFDictionaryRef dictionary)
{
    auto* source = CF::as<CFDictionaryObject>(dictionary, "CFDictionaryCreateCopy");
    if (!source)
        return nullptr;
    // Entries of an immutable dictionary cannot change, so another reference does for a copy; a
    // mutable source needs a separate table.
    if (!source->isMutable)
        return static_cast<CFDictionaryRef>(CFRetain(source));
    return CF::copyOf(source, false);
}

CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef, CFIndex, const CFDictionaryKeyCallBacks* keyCallBacks,
                                                 const CFDictionaryValueCallBacks* valueCallBacks)
{
    return new CFDictionaryObject(keyCallBacks, valueCallBacks, true);
}

CFMutableDictionaryRef CFDictionaryCreateMutableCopy(CFAllocatorRef, CFIndex, CFDictionaryRef dictionary)
{
    auto* source = CF::as<CFDictionaryObject>(dictionary, "CFDictionaryCreateMutableCopy");
    return source ? CF::copyOf(source, true) : nullptr;
}

CFIndex CFDictionaryGetCount(CFDictionaryRef dictionary)
{
    auto* object = CF::as<CFDictionaryObject>(dictionary, "CFDictionaryGetCount");
    return object ? CFIndex(object->entries.size()) : 0;
}

const void* CFDictionaryGetValue(CFDictionaryRef dictionary, const void* key)
{
    // Stays null when the lookup fails, as the call below then leaves it untouched. A stored null
    // value gives the same result, and CFDictionaryGetValueIfPresent tells the two apart.
    const void* value = nullptr;
    CFDictionaryGetValueIfPresent(dictionary, key, &value);
    return value;
}

Boolean CFDictionaryGetValueIfPresent(CFDictionaryRef dictionary, const void* key, const void** value)
{
    auto* object = CF::as<CFDictionaryObject>(dictionary, "CFDictionaryGetValue");
    if (!object)
        return false;
    auto found = object->entries.find(key);
    if (found == object->entries.end())
        return false;
    // A null pointer asks just whether the key exists, as CFDictionaryContainsKey does.
    if (value)
        *value = found->second;
    return true;
}

Boolean CFDictionaryContainsKey(CFDictionaryRef dictionary, const void* key)
{
    return CFDictionaryGetValueIfPresent(dictionary, key, nullptr);
}

// Each array passed in needs room for CFDictionaryGetCount entries, and either may be null to skip
// it. Index i refers to the same entry in both, in table order, which is not insertion order.
void CFDictionaryGetKeysAndValues(CFDictionaryRef dictionary, const void** keys, const void** values)
{
    auto* object = CF::as<CFDictionaryObject>(dictionary, "CFDictionaryGetKeysAndValues");
    if (!object)
        return;
    size_t i = 0;
    for (const auto& [key, value] : object->entries) {
        if (keys)
            keys[i] = key;
        if (values)
            values[i] = value;
        ++i;
    }
}

void CFDictionaryApplyFunction(CFDictionaryRef dictionary, CFDictionaryApplierFunction applier, void* context)
{
    auto* object = CF::as<CFDictionaryObject>(dictionary, "CFDictionaryApplyFunction");
    if (!object || !applier)
        return;
    // The applier must not add or remove entries here, since a rehash or an erase can invalidate
    // the iterator this loop is using.
    for (const auto& [key, value] : object->entries)
        applier(key, value, context);
}

void CFDictionaryAddValue(CFMutableDictionaryRef dictionary, const void* key, const void* value)
{
    auto* object = CF::asMutableDictionary(dictionary, "CFDictionaryAddValue");
    // An existing entry wins: with a = 1 stored, adding a = 2 changes nothing, whereas
    // CFDictionarySetValue would leave 2.
    if (object && !object->entries.count(key))
        object->set(key, value);
}

void CFDictionaryReplaceValue(CFMutableDictionaryRef dictionary, const void* key, const void* value)
{
    auto* object = CF::asMutableDictionary(dictionary, "CFDictionaryReplaceValue");
    // The opposite condition to CFDictionaryAddValue: a missing key is left missing.
    if (object && object->entries.count(key))
        object->set(key, value);
}

void CFDictionarySetValue(CFMutableDictionaryRef dictionary, const void* key, const void* value)
{
    if (auto* object = CF::asMutableDictionary(dictionary, "CFDictionarySetValue"))
        object->set(key, value);
}

void CFDictionaryRemoveValue(CFMutableDictionaryRef dictionary, const void* key)
{
    auto* object = CF::asMutableDictionary(dictionary, "CFDictionaryRemoveValue");
    if (!object)
        return;
    auto found = object->entries.find(key);
    if (found == object->entries.end())
        return;
    // Copies both pointers out, because erasing frees the node that holds them.
    auto [oldKey, oldValue] = *found;
    // The entry leaves the table before its references are dropped. A release may destroy the key,
    // which the table could still need to hash while erasing, or may call back into this
    // dictionary.
    object->entries.erase(found);
    CF::releaseEntry(object, oldKey, oldValue);
}

void CFDictionaryRemoveAllValues(CFMutableDictionaryRef dictionary)
{
    auto* object = CF::asMutableDictionary(dictionary, "CFDictionaryRemoveAllValues");
    if (!object)
        return;
    // Takes the entries out first, so that a release callback looking at this dictionary finds it
    // empty and the loop below runs over a table nobody else can reach.
    auto removed = std::move(object->entries);
    // A moved-from map is valid but its contents are unspecified; clearing makes it surely empty.
    object->entries.clear();
    for (const auto& [key, value] : removed)
        CF::releaseEntry(object, key, value);
}
