// An ordered collection of retained objects.
#pragma once

#include <libkern/c++/OSCollection.h>

#include <vector>

class OSArray : public OSCollection {
    OSDeclareDefaultStructors(OSArray);

public:
    static OSArray* withCapacity(unsigned int capacity);
    static OSArray* withObjects(const OSObject* objects[], unsigned int count, unsigned int capacity = 0);
    static OSArray* withArray(const OSArray* other, unsigned int capacity = 0);

    virtual bool initWithCapacity(unsigned int capacity);

    unsigned int getCount() const override { return unsigned(m_objects.size()); }
    unsigned int getCapacity() const { return unsigned(m_objects.capacity()); }
    void flushCollection() override;
    OSObject* iterationObjectAt(unsigned int index) const override { return getObject(index); }

    // Appends; false for a null object.
    bool setObject(const OSMetaClassBase* object);
    // Inserts before `index` (at most the count); false for a null object or an index past the end.
    bool setObject(unsigned int index, const OSMetaClassBase* object);
    bool merge(const OSArray* other);
    void replaceObject(unsigned int index, const OSMetaClassBase* object);
    void removeObject(unsigned int index);

    OSObject* getObject(unsigned int index) const;
    OSObject* getLastObject() const;
    // The index of the first equal object at or after `start`, or -1.
    unsigned int getNextIndexOfObject(const OSMetaClassBase* object, unsigned int start) const;

    bool isEqualTo(const OSArray* other) const;
    bool isEqualTo(const OSMetaClassBase* other) const override;

protected:
    void free() override;

private:
    std::vector<OSObject*> m_objects;
};
