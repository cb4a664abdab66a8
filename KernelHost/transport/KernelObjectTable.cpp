// Names of kernel objects in the embedded kernel host.
#include "KernelObjectTable.h"

#include <Kernel/UserClients.h>

namespace KernelHostTransport {

// Keeps a reference count and one retained kernel object per name. A registry entry keeps one name
// however often it is added, while each adopted object gets a fresh one; the mutex guards the map
// and the name counter. The last release takes the slot out under the lock and tears the object
// down after it.
KernelObject KernelObjectTable::addEntry(IORegistryEntry* entry)
{
    KernelObject name = entry->getRegistryEntryID();
    std::lock_guard<std::mutex> guard(m_lock);
    // try_emplace leaves an existing slot alone, so adding an entry twice gives two references but
    // one retain.
    auto [slot, created] = m_slots.try_emplace(name, Slot{entry, 0, Kind::Entry});
    if (created)
        entry->retain();
    ++slot->second.references;
    return name;
}

KernelObject KernelObjectTable::adopt(OSObject* object, Kind kind)
{
    std::lock_guard<std::mutex> guard(m_lock);
    KernelObject name = m_nextName++;
    m_slots.emplace(name, Slot{object, 1, kind});
    return name;
}

OSObject* KernelObjectTable::copyObject(KernelObject name) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto slot = m_slots.find(name);
    if (slot == m_slots.end())
        return nullptr;
    // Retained under the lock, so a concurrent last release cannot free the object before the
    // caller owns a reference.
    slot->second.object->retain();
    return slot->second.object;
}

void KernelObjectTable::release(KernelObject name)
{
    Slot last;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        auto slot = m_slots.find(name);
        if (slot == m_slots.end() || --slot->second.references > 0)
            return;
        last = slot->second;
        m_slots.erase(slot);
    }
    // The lock is already dropped, so teardown that comes back to this table cannot deadlock on
    // its mutex.
    letGo(last);
}

void KernelObjectTable::releaseAll()
{
    std::map<KernelObject, Slot> slots;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        slots.swap(m_slots);
    }
    for (const auto& [name, slot] : slots)
        letGo(slot);
}

void KernelObjectTable::letGo(const Slot& last)
{
    switch (last.kind) {
    case Kind::Notifier:
        static_cast<IONotifier*>(last.object)->remove();  // drops the registration's reference, the table's
        return;
    case Kind::Connection:
        // A connection that the program let go without closing closes now.
        Kernel::closeUserClient(static_cast<IOUserClient*>(last.object));
        break;
    case Kind::Entry:
        break;
    }
    last.object->release();
}

}  // namespace KernelHostTransport
