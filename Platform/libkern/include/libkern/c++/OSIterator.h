// The abstract iterator of the platform: getNextObject until null, reset to start again.
#pragma once

#include <libkern/c++/OSObject.h>

class OSIterator : public OSObject {
    OSDeclareAbstractStructors(OSIterator);

public:
    virtual void reset() = 0;
    // False once the collection changed under the iterator.
    virtual bool isValid() = 0;
    virtual OSObject* getNextObject() = 0;
};
