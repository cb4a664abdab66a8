// An iterator over registry entries: a snapshot (matching services, an entry's children), or the queue of a
// matching notification.
#pragma once

#include "HandleObject.h"
#include "KernelReference.h"

#include <mach/mach.h>

#include <deque>
#include <mutex>
#include <vector>

namespace IOKitLib {

class Iterator : public HandleObject {
public:
    Iterator() = default;
    explicit Iterator(std::vector<KernelReference> entries);
    const char* kindName() const override { return "IOIterator"; }

    // The next entry's name in the process's table (a reference for the caller), or 0 at the end.
    mach_port_t next();

protected:
    // Called with the lock held when next() finds nothing left.
    virtual void drained() {}
    void push(KernelReference entry);

    std::mutex m_lock;

private:
    std::deque<KernelReference> m_entries;
};

}  // namespace IOKitLib
