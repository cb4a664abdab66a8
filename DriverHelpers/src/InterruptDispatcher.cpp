// Interrupt fan-out: registration under a lock, walks without one, removal by flipping between two arrays.
#include <DriverHelpers/InterruptDispatcher.h>

#include <IOKit/IOLib.h>

namespace com_velnor_kdt_DriverHelpers {

InterruptDispatcher::InterruptDispatcher()
    : m_lock(IOLockAlloc()), m_primaryIndex(0), m_secondaryIndex(0), m_primaryCount(0), m_secondaryCount(0),
      m_primaryCopying{0, 0}, m_secondaryCopying{0, 0}
{
    for (int array = 0; array < 2; ++array) {
        for (int i = 0; i < kMaximumHandlers; ++i) {
            m_primaryLists[array][i].store(nullptr);
            m_secondaryLists[array][i].store(nullptr);
        }
    }
}

InterruptDispatcher::~InterruptDispatcher()
{
    if (m_lock) {
        IOLockFree(m_lock);
    }
}

// Registration treats every non-zero type as secondary.
InterruptDispatcher::ListRef InterruptDispatcher::list(InterruptTypeEnum type) const
{
    if (type == kInterruptTypePrimary) {
        return {m_primaryLists, m_primaryIndex, m_primaryCount, m_primaryCopying};
    }
    return {m_secondaryLists, m_secondaryIndex, m_secondaryCount, m_secondaryCopying};
}

void InterruptDispatcher::registerInterruptCallback(InterruptHandler* handler, InterruptTypeEnum type)
{
    IOLockLock(m_lock);
    appendHandler(list(type), handler);
    IOLockUnlock(m_lock);
}

void InterruptDispatcher::unregisterInterruptCallback(InterruptHandler* handler, InterruptTypeEnum type)
{
    IOLockLock(m_lock);
    removeHandler(list(type), handler);
    IOLockUnlock(m_lock);
}

// The pointer is in place before the count grows, so a walk sees the old list or the new one.
void InterruptDispatcher::appendHandler(ListRef list, InterruptHandler* handler)
{
    const int count = list.count.load();
    if (count >= kMaximumHandlers) {
        IOLog("InterruptDispatcher::registerInterruptCallbac - cannot register interrupt callback\n");
        return;
    }
    list.arrays[list.index.load()][count].store(handler);
    list.count.store(count + 1);
}

void InterruptDispatcher::removeHandler(ListRef list, InterruptHandler* handler)
{
    const int count = list.count.load();
    if (count == 0) {
        return;
    }
    const int active = list.index.load();
    const int idle = 1 - active;
    HandlerArray& from = list.arrays[active];
    HandlerArray& to = list.arrays[idle];

    int position = 0;
    while (position < count && from[position].load() != handler) {
        ++position;
    }
    if (position == count) {
        IOLog("InterruptDispatcher::unregisterInterruptCallback - interrupt callback was not found\n");
        return;
    }
    // A walk that took its snapshot before the last flip may still be copying the idle array.
    while (list.copying[idle].load() != 0) {
        IODelay(1);
    }
    for (int i = 0, kept = 0; i < count; ++i) {
        if (i != position) {
            to[kept++].store(from[i].load());
        }
    }
    // Just past the new end, so that a reader pairing the new array with the old count calls the removed
    // handler one last time rather than a stale slot.
    to[count - 1].store(handler);
    list.index.store(idle);
    list.count.store(count - 1);
}

// One consistent copy of the list per walk: the count and index read together are confirmed after this walk has
// announced that it copies their array, and from then on no removal rewrites that array until the copy is done.
// Handlers removed during the walk are thus still called by it, and no live handler is skipped.
int InterruptDispatcher::snapshotHandlers(ListRef list, InterruptHandler* out[kMaximumHandlers])
{
    int count = 0;
    int index = 0;
    for (;;) {
        count = list.count.load();
        index = list.index.load();
        list.copying[index].fetch_add(1);
        if (list.index.load() == index && list.count.load() == count) {
            break;
        }
        list.copying[index].fetch_sub(1);
    }
    for (int i = 0; i < count && i < kMaximumHandlers; ++i) {
        out[i] = list.arrays[index][i].load();
    }
    list.copying[index].fetch_sub(1);
    return count < kMaximumHandlers ? count : kMaximumHandlers;
}

void InterruptDispatcher::dispatch(InterruptTypeEnum type) const
{
    InterruptHandler* handlers[kMaximumHandlers];
    const int count = snapshotHandlers(list(type), handlers);
    for (int i = 0; i < count; ++i) {
        if (type == kInterruptTypePrimary) {
            handlers[i]->handlePrimaryInterrupt(this);
        } else {
            handlers[i]->handleSecondaryInterrupt(this);
        }
    }
}

void InterruptDispatcher::dispatchPrimaryInterrupt() const
{
    dispatch(kInterruptTypePrimary);
}

void InterruptDispatcher::dispatchSecondaryInterrupt() const
{
    dispatch(kInterruptTypeSecondary);
}

}  // namespace com_velnor_kdt_DriverHelpers
