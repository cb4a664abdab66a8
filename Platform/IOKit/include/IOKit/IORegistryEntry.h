// An entry of the I/O registry: its properties, its name, and its links to parents and children.
#pragma once

#include <IOKit/IOTypes.h>
#include <libkern/c++/OSContainers.h>

#include <mutex>

// The registry has one plane here, the service plane; plane arguments are accepted and ignored.
class IORegistryPlane;
extern const IORegistryPlane* const gIOServicePlane;

class IORegistryEntry : public OSObject {
    OSDeclareDefaultStructors(IORegistryEntry);

public:
    // The entry's properties start as a copy of `dictionary` when one is given.
    virtual bool init(OSDictionary* dictionary = nullptr);

    virtual bool setProperty(const OSSymbol* key, OSObject* value);
    virtual bool setProperty(const OSString* key, OSObject* value);
    virtual bool setProperty(const char* key, OSObject* value);
    virtual bool setProperty(const char* key, const char* value);
    virtual bool setProperty(const char* key, bool value);
    virtual bool setProperty(const char* key, unsigned long long value, unsigned int numberOfBits);
    virtual bool setProperty(const char* key, void* bytes, unsigned int length);
    virtual void removeProperty(const OSSymbol* key);
    virtual void removeProperty(const OSString* key);
    virtual void removeProperty(const char* key);
    // Borrowed: valid while the property is not replaced.
    virtual OSObject* getProperty(const OSSymbol* key) const;
    virtual OSObject* getProperty(const OSString* key) const;
    virtual OSObject* getProperty(const char* key) const;
    // Retained: the caller releases it.
    virtual OSObject* copyProperty(const OSSymbol* key) const;
    virtual OSObject* copyProperty(const OSString* key) const;
    virtual OSObject* copyProperty(const char* key) const;
    // A copy of all properties, for the caller to release.
    virtual OSDictionary* dictionaryWithProperties() const;

    // The name set with setName, else the class name.
    virtual const char* getName(const IORegistryPlane* plane = nullptr) const;
    virtual void setName(const char* name, const IORegistryPlane* plane = nullptr);
    uint64_t getRegistryEntryID() const { return m_entryID; }

    virtual bool attachToParent(IORegistryEntry* parent, const IORegistryPlane* plane = nullptr);
    virtual void detachFromParent(IORegistryEntry* parent, const IORegistryPlane* plane = nullptr);
    IORegistryEntry* getParentEntry(const IORegistryPlane* plane = nullptr) const;
    IORegistryEntry* getChildEntry(const IORegistryPlane* plane = nullptr) const;
    // Iterators over a snapshot of the links, for the caller to release.
    OSIterator* getParentIterator(const IORegistryPlane* plane = nullptr) const;
    OSIterator* getChildIterator(const IORegistryPlane* plane = nullptr) const;
    // Snapshots of the links as arrays, for the caller to release.
    OSArray* copyParents() const;
    OSArray* copyChildren() const;
    bool isParentOf(const IORegistryEntry* child) const;

    static IORegistryEntry* getRegistryRoot();

protected:
    void free() override;

private:
    mutable std::mutex m_propertyLock;
    OSDictionary* m_properties;
    const OSSymbol* m_name;
    OSArray* m_parents;   // guarded by the registry lock
    OSArray* m_children;  // guarded by the registry lock
    uint64_t m_entryID;
};
