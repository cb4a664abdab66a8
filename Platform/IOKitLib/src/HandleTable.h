// The process's table of IOKit objects: 32-bit names, each with a count of references, as ports have.
#pragma once

#include "HandleObject.h"
#include "KernelReference.h"

#include <mach/mach.h>

#include <map>
#include <memory>
#include <mutex>

namespace IOKitLib {

class HandleTable {
public:
    // A new name with one reference.
    mach_port_t add(std::shared_ptr<HandleObject> object);
    // The name of a registry entry: the entry's existing name with one more reference (the extra kernel
    // reference is dropped), or a new one. 0 for no entry.
    mach_port_t addEntry(KernelReference entry);

    std::shared_ptr<HandleObject> find(mach_port_t name) const;
    template <class T>
    std::shared_ptr<T> find(mach_port_t name) const
    {
        return std::dynamic_pointer_cast<T>(find(name));
    }

    // KERN_INVALID_NAME style failures come back as kIOReturnBadArgument.
    int retain(mach_port_t name);
    // The last release removes the name; the object goes once no call still uses it.
    int release(mach_port_t name);

private:
    struct Slot {
        std::shared_ptr<HandleObject> object;
        unsigned int references;
    };
    mach_port_t addLocked(std::shared_ptr<HandleObject> object);

    mutable std::mutex m_lock;
    std::map<mach_port_t, Slot> m_slots;
    std::map<KernelObject, mach_port_t> m_entryNames;
    mach_port_t m_nextName = 0x1003;
};

}  // namespace IOKitLib
