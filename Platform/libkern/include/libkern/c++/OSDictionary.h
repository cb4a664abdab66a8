// A collection of retained objects keyed by symbols, in insertion order.
#pragma once

#include <libkern/c++/OSCollection.h>

#include <vector>

class OSString;
class OSSymbol;

class OSDictionary : public OSCollection {
    OSDeclareDefaultStructors(OSDictionary);

public:
    static OSDictionary* withCapacity(unsigned int capacity);
    static OSDictionary* withDictionary(const OSDictionary* other, unsigned int capacity = 0);

    virtual bool initWithCapacity(unsigned int capacity);

    unsigned int getCount() const override { return unsigned(m_entries.size()); }
    unsigned int getCapacity() const { return unsigned(m_entries.capacity()); }
    void flushCollection() override;
    // Iteration yields the keys.
    OSObject* iterationObjectAt(unsigned int index) const override;

    // Replaces the object under an existing key; false for a null key or object.
    bool setObject(const OSSymbol* key, const OSMetaClassBase* object);
    bool setObject(const OSString* key, const OSMetaClassBase* object);
    bool setObject(const char* key, const OSMetaClassBase* object);

    OSObject* getObject(const OSSymbol* key) const;
    OSObject* getObject(const OSString* key) const;
    OSObject* getObject(const char* key) const;

    void removeObject(const OSSymbol* key);
    void removeObject(const OSString* key);
    void removeObject(const char* key);

    // Adds or replaces every entry of `other`.
    bool merge(const OSDictionary* other);

    // Same keys with equal objects.
    bool isEqualTo(const OSDictionary* other) const;
    bool isEqualTo(const OSMetaClassBase* other) const override;

protected:
    void free() override;

private:
    struct Entry {
        const OSSymbol* key;
        OSObject* object;
    };
    Entry* find(const char* key);
    const Entry* find(const char* key) const;
    std::vector<Entry> m_entries;
};
