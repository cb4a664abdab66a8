// Manual-reset events, waits on them, and the real-time priority and affinity requests of the codec's threads.
#include "VlnSynchro.h"

#include <algorithm>
#include <cerrno>
#include <vector>
#include <sched.h>
#include <sys/time.h>

VlnCondition::VlnCondition()
{
    if (pthread_mutex_init(&m_mutex, nullptr) != 0)
        throw "VlnCondition() - pthread_mutex_init failed\n";
    if (pthread_cond_init(&m_condition, nullptr) != 0) {
        pthread_mutex_destroy(&m_mutex);
        throw "VlnCondition() - pthread_cond_init failed\n";
    }
}

VlnCondition::~VlnCondition()
{
    pthread_cond_destroy(&m_condition);
    pthread_mutex_destroy(&m_mutex);
}

VlnEvent::VlnEvent(bool manualReset) : m_manualReset(manualReset)
{
    if (pthread_mutex_init(&m_listMutex, nullptr) != 0)
        throw "VlnEvent::VlnEvent() -> pthread_mutex_init failed";
    if (pthread_mutex_init(&m_stateMutex, nullptr) != 0) {
        pthread_mutex_destroy(&m_listMutex);
        throw "VlnEvent::VlnEvent() -> pthread_mutex_init failed";
    }
}

VlnEvent::~VlnEvent()
{
    pthread_mutex_destroy(&m_stateMutex);
    pthread_mutex_destroy(&m_listMutex);
}

void VlnEvent::setEvent()
{
    pthread_mutex_lock(&m_stateMutex);
    m_state.store(1, std::memory_order_release);
    pthread_mutex_unlock(&m_stateMutex);

    // Signalling under each waiter's own mutex means a waiter that checked the state just before cannot miss it.
    pthread_mutex_lock(&m_listMutex);
    for (SynchroObject* waiter : m_waiters)
        pthread_mutex_lock(&waiter->m_condition->m_mutex);
    for (SynchroObject* waiter : m_waiters)
        pthread_cond_signal(&waiter->m_condition->m_condition);
    for (SynchroObject* waiter : m_waiters)
        pthread_mutex_unlock(&waiter->m_condition->m_mutex);
    pthread_mutex_unlock(&m_listMutex);

    if (!m_manualReset)
        m_state.store(0, std::memory_order_release);
}

void VlnEvent::resetEvent()
{
    pthread_mutex_lock(&m_stateMutex);
    m_state.store(0, std::memory_order_release);
    pthread_mutex_unlock(&m_stateMutex);
}

void VlnEvent::addSynchroObject(SynchroObject* record)
{
    pthread_mutex_lock(&m_listMutex);
    m_waiters.push_back(record);
    pthread_mutex_unlock(&m_listMutex);
}

void VlnEvent::removeSynchroObject(SynchroObject* record)
{
    pthread_mutex_lock(&m_listMutex);
    m_waiters.erase(std::remove(m_waiters.begin(), m_waiters.end(), record), m_waiters.end());
    pthread_mutex_unlock(&m_listMutex);
}

void getClockTime(long milliseconds, timespec* out)
{
    timeval now{};
    gettimeofday(&now, nullptr);
    out->tv_sec = now.tv_sec + milliseconds / 1000;
    out->tv_nsec = now.tv_usec * 1000L + (milliseconds % 1000) * 1000000L;
    if (out->tv_nsec >= 1000000000L) {
        out->tv_sec += 1;
        out->tv_nsec -= 1000000000L;
    }
}

namespace {

// A waiting thread's condition and its records on the events, made once per thread and reused by every wait, so
// that a wait allocates nothing (the events' lists keep their room once they have grown).
struct WaiterState {
    VlnCondition condition;
    std::vector<SynchroObject> records;
};

WaiterState& ThisWaiter()
{
    thread_local WaiterState waiter;
    return waiter;
}

// The thread's condition registered on a set of events for the length of one wait.
class Registration {
public:
    Registration(VlnEvent** events, int count) : m_waiter(ThisWaiter()), m_events(events), m_count(count)
    {
        if (m_waiter.records.size() < static_cast<size_t>(count))
            m_waiter.records.resize(count, SynchroObject{&m_waiter.condition});
        for (int i = 0; i < count; ++i)
            events[i]->addSynchroObject(&m_waiter.records[i]);
    }
    ~Registration()
    {
        for (int i = 0; i < m_count; ++i)
            m_events[i]->removeSynchroObject(&m_waiter.records[i]);
    }
    VlnCondition& condition() { return m_waiter.condition; }

private:
    WaiterState& m_waiter;
    VlnEvent** m_events;
    int m_count;
};

// Waits on the condition (its mutex held) until `signalled` holds; 0, kVlnWaitTimeout or kVlnWaitFailed.
template <class Predicate>
long waitUntil(VlnCondition& condition, long timeoutMs, bool deadlinePerWait, Predicate signalled)
{
    timespec deadline{};
    if (timeoutMs != kVlnInfinite)
        getClockTime(timeoutMs, &deadline);
    while (!signalled()) {
        if (timeoutMs == kVlnInfinite) {
            pthread_cond_wait(&condition.m_condition, &condition.m_mutex);
            continue;
        }
        int result = pthread_cond_timedwait(&condition.m_condition, &condition.m_mutex, &deadline);
        if (result == ETIMEDOUT)
            return signalled() ? 0 : kVlnWaitTimeout;
        if (result != 0)
            return kVlnWaitFailed;
        if (deadlinePerWait)
            getClockTime(timeoutMs, &deadline);
    }
    return 0;
}

long waitForOne(VlnEvent* event, long timeoutMs, bool deadlinePerWait)
{
    Registration registration(&event, 1);
    VlnCondition& condition = registration.condition();
    pthread_mutex_lock(&condition.m_mutex);
    long result = waitUntil(condition, timeoutMs, deadlinePerWait, [event] { return event->isSignalled(); });
    pthread_mutex_unlock(&condition.m_mutex);
    return result;
}

long waitForAny(int count, VlnEvent** events, long timeoutMs)
{
    Registration registration(events, count);
    VlnCondition& condition = registration.condition();
    long index = -1;
    auto findSignalled = [&] {
        for (int i = 0; i < count; ++i) {
            if (events[i]->isSignalled()) {
                index = i;
                return true;
            }
        }
        return false;
    };
    pthread_mutex_lock(&condition.m_mutex);
    long result = waitUntil(condition, timeoutMs, true, findSignalled);
    pthread_mutex_unlock(&condition.m_mutex);
    return result == 0 ? index : result;
}

} // namespace

long waitForSingleEvent(VlnEvent* event, long timeoutMs)
{
    if (event == nullptr)
        return kVlnWaitFailed;
    return waitForOne(event, timeoutMs, false);
}

long waitForMultipleEvents(int count, VlnEvent** events, bool waitAll, long timeoutMs)
{
    for (int i = 0; i < count; ++i) {
        if (events[i] == nullptr)
            return kVlnWaitFailed;
    }
    if (!waitAll)
        return waitForAny(count, events, timeoutMs);
    for (int i = 0; i < count; ++i) {
        long result = waitForOne(events[i], timeoutMs, true);
        if (result != 0)
            return result;
    }
    return 0;
}

bool setThreadPriority(int priority)
{
    // Linux has no time-constraint policy; round-robin real-time scheduling is the nearest, and the
    // request's 0..31 scale maps onto the lower half of its priorities (the upper half is the kernel's).
    priority = std::clamp(priority, 0, 31);
    int lowest = sched_get_priority_min(SCHED_RR);
    int middle = (lowest + sched_get_priority_max(SCHED_RR)) / 2;
    sched_param parameters{};
    parameters.sched_priority = lowest + (middle - lowest) * priority / 31;
    return pthread_setschedparam(pthread_self(), SCHED_RR, &parameters) == 0;
}

bool setThreadAffinity(unsigned index)
{
    // An affinity tag only asks that threads with different tags run apart, it never binds a thread. Linux has
    // no such hint, so the thread is moved to its own processor of the process's set and then left free to
    // move again: workers start spread out, and a busy processor cannot hold one back.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (pthread_getaffinity_np(pthread_self(), sizeof(allowed), &allowed) != 0)
        return false;
    int count = CPU_COUNT(&allowed);
    if (count == 0)
        return false;
    int wanted = static_cast<int>(index % static_cast<unsigned>(count));
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &allowed) || wanted-- != 0)
            continue;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        bool moved = pthread_setaffinity_np(pthread_self(), sizeof(one), &one) == 0 && sched_getcpu() == cpu;
        return pthread_setaffinity_np(pthread_self(), sizeof(allowed), &allowed) == 0 && moved;
    }
    return false;
}
