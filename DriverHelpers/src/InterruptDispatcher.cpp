// Interrupt fan-out: registration under a lock, walks without one, removal by flipping between two arrays.
#include <DriverHelpers/InterruptDispatcher.h>

#include <IOKit/IOLib.h>

namespace com_velnor_kdt_DriverHelpers {

namespace {

// The walks under way on this thread, innermost first. A handler may remove a handler of the walk that called
// it; that walk cannot end before the handler returns, so the removal must not wait for it.
struct Walk {
    const std::atomic<int>* walks;
    const Walk* outer;
};
// In static TLS: filters also run on the machine clock's thread, which lives as long as the process, and the
// leak checker misreads that thread's dynamic TLS of a library loaded with dlopen (and crashes).
__attribute__((tls_model("initial-exec"))) thread_local const Walk* t_innermostWalk = nullptr;

bool othersWalk(const std::atomic<int>& walks)
{
    int own = 0;
    for (const Walk* walk = t_innermostWalk; walk != nullptr; walk = walk->outer) {
        own += walk->walks == &walks ? 1 : 0;
    }
    return walks.load() > own;
}

// A busy wait with no lock held: a walk is short, and a handler it runs may register or remove handlers itself.
void waitForOtherWalks(const std::atomic<int>& walks)
{
    while (othersWalk(walks)) {
        IODelay(1);
    }
}

}  // namespace

InterruptDispatcher::InterruptDispatcher()
    : m_lock(IOLockAlloc()), m_primaryIndex(0), m_secondaryIndex(0), m_primaryCount(0), m_secondaryCount(0),
      m_primaryWalks(0), m_secondaryWalks(0)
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
        return {m_primaryLists, m_primaryIndex, m_primaryCount, m_primaryWalks};
    }
    return {m_secondaryLists, m_secondaryIndex, m_secondaryCount, m_secondaryWalks};
}

void InterruptDispatcher::registerInterruptCallback(InterruptHandler* handler, InterruptTypeEnum type)
{
    IOLockLock(m_lock);
    appendHandler(list(type), handler);
    IOLockUnlock(m_lock);
}

// The idle array is rewritten only once no walk of another thread is left that could still be copying it: those
// walks began before an earlier flip. Walks that begin later read the active array.
void InterruptDispatcher::unregisterInterruptCallback(InterruptHandler* handler, InterruptTypeEnum type)
{
    const ListRef handlers = list(type);
    for (;;) {
        waitForOtherWalks(handlers.walks);
        IOLockLock(m_lock);
        if (!othersWalk(handlers.walks)) {
            break;
        }
        IOLockUnlock(m_lock);
    }
    const bool removed = removeHandler(handlers, handler);
    IOLockUnlock(m_lock);
    // A walk that began before the flip may be calling the removed handler right now.
    if (removed) {
        waitForOtherWalks(handlers.walks);
    }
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

bool InterruptDispatcher::removeHandler(ListRef list, InterruptHandler* handler)
{
    const int count = list.count.load();
    if (count == 0) {
        return false;
    }
    const int active = list.index.load();
    HandlerArray& from = list.arrays[active];
    HandlerArray& to = list.arrays[1 - active];

    int position = 0;
    while (position < count && from[position].load() != handler) {
        ++position;
    }
    if (position == count) {
        IOLog("InterruptDispatcher::unregisterInterruptCallback - interrupt callback was not found\n");
        return false;
    }
    for (int i = 0, kept = 0; i < count; ++i) {
        if (i != position) {
            to[kept++].store(from[i].load());
        }
    }
    // Just past the new end, so that a walk pairing the new array with the old count calls the removed handler
    // (before the removal returns) rather than a stale slot.
    to[count - 1].store(handler);
    list.index.store(1 - active);
    list.count.store(count - 1);
    return true;
}

// One copy of the list per walk, taken after the walk is counted: from then on no removal rewrites an array it
// may read. Handlers removed during the walk are thus still called by it, and no live handler is skipped.
int InterruptDispatcher::snapshotHandlers(ListRef list, InterruptHandler* out[kMaximumHandlers])
{
    const int count = list.count.load();
    const int index = list.index.load();
    for (int i = 0; i < count; ++i) {
        out[i] = list.arrays[index][i].load();
    }
    return count;
}

void InterruptDispatcher::dispatch(InterruptTypeEnum type) const
{
    const ListRef handlers = list(type);
    handlers.walks.fetch_add(1);
    const Walk walk{&handlers.walks, t_innermostWalk};
    t_innermostWalk = &walk;
    InterruptHandler* copy[kMaximumHandlers];
    const int count = snapshotHandlers(handlers, copy);
    for (int i = 0; i < count; ++i) {
        if (type == kInterruptTypePrimary) {
            copy[i]->handlePrimaryInterrupt(this);
        } else {
            copy[i]->handleSecondaryInterrupt(this);
        }
    }
    t_innermostWalk = walk.outer;
    handlers.walks.fetch_sub(1);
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
