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

    // Thread context only (the lock can block).
    void registerInterruptCallback(InterruptHandler* handler, InterruptTypeEnum type);
    void unregisterInterruptCallback(InterruptHandler* handler, InterruptTypeEnum type);

private:
    using HandlerArray = std::atomic<InterruptHandler*>[kMaximumHandlers];

    // One list: its two arrays, the index of the active one, its handler count and, per array, the walks
    // copying from it right now.
    struct ListRef {
        HandlerArray* arrays;
        std::atomic<int>& index;
        std::atomic<int>& count;
        std::atomic<int>* copying;
    };
    ListRef list(InterruptTypeEnum type) const;

    static void appendHandler(ListRef list, InterruptHandler* handler);
    static void removeHandler(ListRef list, InterruptHandler* handler);
    static int snapshotHandlers(ListRef list, InterruptHandler* out[kMaximumHandlers]);
    void dispatch(InterruptTypeEnum type) const;

    IOLock* m_lock;
    mutable HandlerArray m_primaryLists[2];
    mutable HandlerArray m_secondaryLists[2];
    mutable std::atomic<int> m_primaryIndex;
    mutable std::atomic<int> m_secondaryIndex;
    mutable std::atomic<int> m_primaryCount;
    mutable std::atomic<int> m_secondaryCount;
    // Walks copy a list without its lock; a removal waits for them before it rewrites the array they copy.
    mutable std::atomic<int> m_primaryCopying[2];
    mutable std::atomic<int> m_secondaryCopying[2];
};

}  // namespace com_velnor_kdt_DriverHelpers
