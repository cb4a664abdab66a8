// Iterators over registry entries.
#include "Iterator.h"

#include "Process.h"

namespace IOKitLib {

Iterator::Iterator(std::vector<KernelReference> entries)
{
    for (KernelReference& entry : entries)
        m_entries.push_back(std::move(entry));
}

mach_port_t Iterator::next()
{
    KernelReference entry;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_entries.empty()) {
            // Still under the lock, so no service can slip in between the empty test and the
            // arming, where it would be queued without a callback.
            drained();
            return MACH_PORT_NULL;
        }
        entry = std::move(m_entries.front());
        m_entries.pop_front();
    }
    return Process::get().handles().addEntry(std::move(entry));
}

// Takes no lock itself; the caller must hold m_lock.
void Iterator::push(KernelReference entry)
{
    m_entries.push_back(std::move(entry));
}

}  // namespace IOKitLib
