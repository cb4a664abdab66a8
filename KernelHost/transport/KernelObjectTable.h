// The embedded kernel host's names for the kernel objects it hands to the program: registry entries under
// their registry entry ID, connections and notifications under names of their own. The table holds one
// retain of each named object, dropped (or, for a notification, removed) with the name's last reference.
#pragma once

#include "IOKitNames.h"

#include <IOKitLib/Transport.h>

#include <IOKit/IOUserClient.h>

#include <map>
#include <mutex>

namespace KernelHostTransport {

class KernelObjectTable {
public:
    // One more reference on the entry's name.
    KernelObject addEntry(IORegistryEntry* entry);
    // A new name for a retained connection or notifier, which the table takes over.
    KernelObject adoptConnection(IOUserClient* connection) { return adopt(connection, Kind::Connection); }
    KernelObject adoptNotifier(IONotifier* notifier) { return adopt(notifier, Kind::Notifier); }

    // The named object, retained for the caller, when it is of class T; else null.
    template <class T>
    T* copy(KernelObject name) const
    {
        OSObject* object = copyObject(name);
        T* typed = OSDynamicCast(T, object);
        if (!typed && object)
            object->release();
        return typed;
    }

    void release(KernelObject name);
    // Lets go of every name as its last release would (a program that went away).
    void releaseAll();

private:
    // What the last release does: drop the retain, close the connection first, or remove the notification.
    enum class Kind { Entry, Connection, Notifier };
    KernelObject adopt(OSObject* object, Kind kind);
    OSObject* copyObject(KernelObject name) const;
    struct Slot;
    static void letGo(const Slot& slot);

    struct Slot {
        OSObject* object;
        unsigned int references;
        Kind kind;
    };
    mutable std::mutex m_lock;
    std::map<KernelObject, Slot> m_slots;
    KernelObject m_nextName = KernelObject(1) << 62;  // above every registry entry ID
};

}  // namespace KernelHostTransport
