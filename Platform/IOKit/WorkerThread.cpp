// Kernel worker threads.
#include "WorkerThread.h"

#include "KernelThreads.h"

// Callers queue jobs under m_mutex and wake m_work; run(), on the thread started here, takes them
// from the front and executes them with the mutex released. Once the queue is empty it clears
// m_busy and wakes m_quiet, where waitQuiet() sleeps.
WorkerThread::WorkerThread(int priority)
{
    // The ticket is made on the constructing thread, before the new thread exists, and moved into
    // that thread's scope.
    m_thread = std::thread([this, priority, ticket = Machine::Clock::ThreadTicket()]() mutable {
        Machine::Clock::ThreadScope scope(std::move(ticket));
        run(priority);
    });
    m_threadId = m_thread.get_id();
}

WorkerThread::~WorkerThread()
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_stopping = true;
    }
    m_work.wakeAll();
    m_thread.join();
}

void WorkerThread::post(std::function<void()> job)
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_work.wakeOne();
}

bool WorkerThread::waitQuiet(Machine::Time deadline)
{
    std::unique_lock<std::mutex> guard(m_mutex);
    while (m_busy || !m_jobs.empty()) {
        // The state decides even after a timeout: work that ended just at the deadline still
        // counts as quiet.
        if (m_quiet.wait(guard, deadline) == Machine::WaitQueue::Result::TimedOut)
            return !m_busy && m_jobs.empty();
    }
    return true;
}

void WorkerThread::run(int priority)
{
    std::unique_lock<std::mutex> guard(m_mutex);
    for (;;) {
        if (m_jobs.empty()) {
            m_busy = false;
            m_quiet.wakeAll();
            // Looked at only with an empty queue, so jobs queued before the stop, and those they
            // post in turn, still run.
            if (m_stopping)
                return;
            m_work.wait(guard);
            continue;
        }
        std::function<void()> job = std::move(m_jobs.front());
        m_jobs.pop_front();
        // Set before unlocking, or waitQuiet() could find the queue empty while the last job still
        // runs.
        m_busy = true;
        // A job may post() to its own worker, which would deadlock if the mutex stayed held.
        guard.unlock();
        if (priority > 0)
            Machine::followClockPriority(priority);
        job();
        job = nullptr;  // what the job captured goes before the worker counts as quiet
        guard.lock();
    }
}
