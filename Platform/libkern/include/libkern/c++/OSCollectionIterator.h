// Iterates over an array's objects or a dictionary's keys; invalid once the collection changes.
#pragma once

#include <libkern/c++/OSCollection.h>
#include <libkern/c++/OSIterator.h>

class OSCollectionIterator : public OSIterator {
    OSDeclareDefaultStructors(OSCollectionIterator);

public:
    static OSCollectionIterator* withCollection(const OSCollection* collection);
    virtual bool initWithCollection(const OSCollection* collection);

    void reset() override;
    bool isValid() override;
    OSObject* getNextObject() override;

protected:
    void free() override;

private:
    const OSCollection* m_collection;
    unsigned int m_index;
    unsigned int m_version;
};
