// What arrays and dictionaries share: a count, and a version that lets iterators notice changes.
#pragma once

#include <libkern/c++/OSObject.h>

class OSCollection : public OSObject {
    OSDeclareAbstractStructors(OSCollection);

public:
    virtual unsigned int getCount() const = 0;
    virtual void flushCollection() = 0;

    // Iteration by index for OSCollectionIterator: the object (or key) at `index`, null past the end.
    virtual OSObject* iterationObjectAt(unsigned int index) const = 0;
    unsigned int getVersion() const { return m_version; }

protected:
    void changed() { ++m_version; }

private:
    unsigned int m_version;
};
