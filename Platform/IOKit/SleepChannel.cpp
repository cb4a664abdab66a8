// Event sleeps: registration, wake-ups by event, deadlines and interruptions.
#include "SleepChannel.h"

#include "KernelThreads.h"

#include <algorithm>

int SleepChannel::sleep(Releasable& lock, const void* event, Machine::Time deadline, int interType)
{
    // The sleeper lives in this stack frame. block() returns after finishLocked() has taken it off
    // the list, so no pointer to it stays behind.
    Sleeper sleeper;
    sleeper.event = event;
    sleeper.interruptible = interType != THREAD_UNINT;
    // Listed before the caller's lock is released: a wakeup() that comes between the release and
    // the wait finds the sleeper and marks it done. The other way round it would be lost.
    enqueue(sleeper);
    lock.release();
    int result = block(sleeper, deadline);
    lock.reacquire();
    return result;
}

void SleepChannel::enqueue(Sleeper& sleeper)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    sleeper.done = false;
    m_sleepers.push_back(&sleeper);
}

int SleepChannel::block(Sleeper& sleeper, Machine::Time deadline)
{
    thread* self = thread::current();
    {
        std::lock_guard<std::mutex> threadGuard(self->mutex);
        // An abort that came before the sleep is used up here and ends it at once, unless a
        // wake-up has already finished it. Locks are taken in the order thread, then channel.
        if (sleeper.interruptible && self->abortPending) {
            self->abortPending = false;
            std::lock_guard<std::mutex> guard(m_mutex);
            if (!sleeper.done)
                finishLocked(sleeper, THREAD_INTERRUPTED);
        }
        self->channel = this;
        self->sleeper = &sleeper;
    }
    {
        std::unique_lock<std::mutex> guard(m_mutex);
        while (!sleeper.done) {
            // A wake-up may finish the sleeper just as its deadline passes. The second look at the
            // flag lets that result stand and keeps the sleeper from being taken off the list
            // twice.
            if (m_queue.wait(guard, deadline) == Machine::WaitQueue::Result::TimedOut && !sleeper.done)
                finishLocked(sleeper, THREAD_TIMED_OUT);
        }
    }
    std::lock_guard<std::mutex> threadGuard(self->mutex);
    self->channel = nullptr;
    self->sleeper = nullptr;
    return sleeper.result;
}

void SleepChannel::wakeup(const void* event, bool oneThread)
{
    bool woke = false;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        for (auto it = m_sleepers.begin(); it != m_sleepers.end();) {
            // The iterator moves on first, because finishLocked() erases the entry it stood on.
            Sleeper* sleeper = *it++;
            if (sleeper->event != event)
                continue;
            finishLocked(*sleeper, THREAD_AWAKENED);
            woke = true;
            // Sleepers are appended, so the first match is the one that has waited longest.
            if (oneThread)
                break;
        }
    }
    // Every blocked sleeper of the channel wakes and looks at its own flag; only the finished ones return.
    if (woke)
        m_queue.wakeAll();
}

bool SleepChannel::interrupt(Sleeper& sleeper)
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (sleeper.done || !sleeper.interruptible)
            return false;
        finishLocked(sleeper, THREAD_INTERRUPTED);
    }
    m_queue.wakeAll();
    return true;
}

void SleepChannel::finishLocked(Sleeper& sleeper, int result)
{
    sleeper.done = true;
    sleeper.result = result;
    // The sleeper must still be listed, as erasing an entry that was not found is undefined;
    // callers test `done` first or take the sleeper from the list itself.
    m_sleepers.erase(std::find(m_sleepers.begin(), m_sleepers.end(), &sleeper));
}
