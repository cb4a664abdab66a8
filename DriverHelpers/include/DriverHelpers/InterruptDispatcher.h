// Fan-out of one interrupt source to up to 8 registered handlers per phase, walked without a lock.
#pragma once

#include <atomic>

#include <IOKit/IOLocks.h>

#include <DriverHelpers/InterruptHandler.h>

namespace com_velnor_kdt_DriverHelpers {

class InterruptDispatcher {
public:
    static constexpr int kMaximumHandlers = 8;

    InterruptDispatcher();
    virtual ~InterruptDispatcher();
    InterruptDispatcher(const InterruptDispatcher&) = delete;
    InterruptDispatcher& operator=(const InterruptDispatcher&) = delete;

    virtual void dispatchPrimaryInterrupt() const;
    virtual void dispatchSecondaryInterrupt() const;

    // Thread context only (the lock can block). A removal returns once no walk on another thread can still call
    // the handler, so its owner may then free it; a handler that removes one from inside a walk is not waited for.
    void registerInterruptCallback(InterruptHandler* handler, InterruptTypeEnum type);
    void unregisterInterruptCallback(InterruptHandler* handler, InterruptTypeEnum type);

private:
    using HandlerArray = std::atomic<InterruptHandler*>[kMaximumHandlers];

    // One list: its two arrays, the index of the active one, its handler count and its walks under way.
    struct ListRef {
        HandlerArray* arrays;
        std::atomic<int>& index;
        std::atomic<int>& count;
        std::atomic<int>& walks;
    };
    ListRef list(InterruptTypeEnum type) const;

    static void appendHandler(ListRef list, InterruptHandler* handler);
    static bool removeHandler(ListRef list, InterruptHandler* handler);
    static int snapshotHandlers(ListRef list, InterruptHandler* out[kMaximumHandlers]);
    void dispatch(InterruptTypeEnum type) const;

    IOLock* m_lock;
    mutable HandlerArray m_primaryLists[2];
    mutable HandlerArray m_secondaryLists[2];
    mutable std::atomic<int> m_primaryIndex;
    mutable std::atomic<int> m_secondaryIndex;
    mutable std::atomic<int> m_primaryCount;
    mutable std::atomic<int> m_secondaryCount;
    // Walks run without the lock, from their copy of the list to their last call; a removal waits for them.
    mutable std::atomic<int> m_primaryWalks;
    mutable std::atomic<int> m_secondaryWalks;
};

}  // namespace com_velnor_kdt_DriverHelpers
