// What a name of the process's handle table stands for: a task, a registry entry, an iterator, a connection or
// a notification.
#pragma once

namespace IOKitLib {

class HandleObject {
public:
    virtual ~HandleObject() = default;
    // What IOObjectGetClass reports for objects that are not registry entries.
    virtual const char* kindName() const = 0;
};

}  // namespace IOKitLib
