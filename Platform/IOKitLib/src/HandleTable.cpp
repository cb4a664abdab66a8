// The process's table of IOKit objects.
#include "HandleTable.h"

#include "RegistryEntry.h"

#include <IOKit/IOReturn.h>

namespace IOKitLib {

// The caller must hold m_lock. The loop also steps over 0 after the counter wraps, since 0 means
// no object.
mach_port_t HandleTable::addLocked(std::shared_ptr<HandleObject> object)
{
    // Names are not reused soon, so a stale name held by mistake does not reach a newer object.
    while (m_nextName == MACH_PORT_NULL || m_slots.count(m_nextName))
        ++m_nextName;
    // The first object gets 0x1003, the next 0x1004, whatever was released in between.
    mach_port_t name = m_nextName++;
    m_slots.emplace(name, Slot{std::move(object), 1});
    return name;
}

mach_port_t HandleTable::add(std::shared_ptr<HandleObject> object)
{
    std::lock_guard<std::mutex> guard(m_lock);
    return addLocked(std::move(object));
}

mach_port_t HandleTable::addEntry(KernelReference entry)
{
    if (!entry)
        return MACH_PORT_NULL;
    std::unique_lock<std::mutex> guard(m_lock);
    auto known = m_entryNames.find(entry.get());
    // An entry met twice keeps one name, now with 2 references, so callers can compare names to
    // tell whether two entries are the same. Each of them must still release it.
    if (known != m_entryNames.end()) {
        ++m_slots.at(known->second).references;
        mach_port_t name = known->second;
        guard.unlock();
        return name;  // `entry` drops its reference here, outside the lock
    }
    // Read before the move below, which leaves `entry` empty; the map needs the object as its key.
    KernelObject object = entry.get();
    mach_port_t name = addLocked(std::make_shared<RegistryEntry>(std::move(entry)));
    m_entryNames.emplace(object, name);
    return name;
}

std::shared_ptr<HandleObject> HandleTable::find(mach_port_t name) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto slot = m_slots.find(name);
    return slot == m_slots.end() ? nullptr : slot->second.object;
}

int HandleTable::retain(mach_port_t name)
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto slot = m_slots.find(name);
    if (slot == m_slots.end())
        return kIOReturnBadArgument;
    ++slot->second.references;
    return kIOReturnSuccess;
}

// For a name with 2 references the first call only counts down to 1, and the second removes the
// slot.
int HandleTable::release(mach_port_t name)
{
    std::shared_ptr<HandleObject> last;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        auto slot = m_slots.find(name);
        if (slot == m_slots.end())
            return kIOReturnBadArgument;
        if (--slot->second.references > 0)
            return kIOReturnSuccess;
        // Destructors can come back into this table: an InterestNotification releases its
        // service's name. The lock is not recursive, so destroying the object under it would
        // deadlock.
        last = std::move(slot->second.object);
        m_slots.erase(slot);
        // The reverse mapping goes with the slot, or addEntry would later find a name that m_slots
        // no longer has and at() would throw.
        if (auto* entry = dynamic_cast<RegistryEntry*>(last.get()))
            m_entryNames.erase(entry->kernelObject());
    }
    return kIOReturnSuccess;  // `last` goes here, outside the lock
}

}  // namespace IOKitLib
