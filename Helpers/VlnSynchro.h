// Manual-reset events with waits on one event or on any of several, and the priority and affinity of threads.
#pragma once

#include <pthread.h>

#include <atomic>
#include <ctime>
#include <vector>

constexpr long kVlnInfinite = -1;    // no time limit for a wait
constexpr long kVlnWaitTimeout = 258; // the time limit passed before the event was signalled
constexpr long kVlnWaitFailed = -1;   // a null event, or a bounded wait that failed

// A mutex and a condition variable owned together; each waiting thread has its own.
class VlnCondition {
public:
    VlnCondition();
    ~VlnCondition();
    VlnCondition(const VlnCondition&) = delete;
    VlnCondition& operator=(const VlnCondition&) = delete;

    pthread_mutex_t m_mutex;
    pthread_cond_t m_condition;
};

// The record an event keeps for one waiter: the waiter's condition.
struct SynchroObject {
    VlnCondition* m_condition;
};

class VlnEvent {
public:
    explicit VlnEvent(bool manualReset);
    ~VlnEvent();
    VlnEvent(const VlnEvent&) = delete;
    VlnEvent& operator=(const VlnEvent&) = delete;

    void setEvent();
    void resetEvent();
    // The waiter owns its record: removal takes it off the list and leaves it to the waiter.
    void addSynchroObject(SynchroObject* record);
    void removeSynchroObject(SynchroObject* record);
    bool isSignalled() const { return m_state.load(std::memory_order_acquire) != 0; }

private:
    std::atomic<int> m_state{0};
    bool m_manualReset;
    std::vector<SynchroObject*> m_waiters;
    pthread_mutex_t m_listMutex;
    pthread_mutex_t m_stateMutex;
};

// The absolute wall-clock time `milliseconds` from now.
void getClockTime(long milliseconds, timespec* out);

long waitForSingleEvent(VlnEvent* event, long timeoutMs);
// Wait for any: the index of the first signalled event (lowest index wins); wait for all: 0.
long waitForMultipleEvents(int count, VlnEvent** events, bool waitAll, long timeoutMs);

// Real-time scheduling of the calling thread for priority 0..31 (clamped); false when the system refuses it.
bool setThreadPriority(int priority);
// Places the calling thread on its own processor of its set, chosen by index, without binding it there.
bool setThreadAffinity(unsigned index);
