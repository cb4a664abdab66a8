// A kernel thread that runs posted jobs one at a time, in order; the kernel's service, message and interrupt
// threads are such workers.
#pragma once

#include <Machine/Clock.h>

#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class WorkerThread {
public:
    // A `priority` above 0 is the real-time priority it takes on the real clock (Machine::followClockPriority).
    explicit WorkerThread(int priority = 0);
    // Runs what is still queued, then ends the thread.
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    void post(std::function<void()> job);
    // Until nothing is queued or running; false when the machine time reached `deadline` first.
    bool waitQuiet(Machine::Time deadline = Machine::kForever);
    bool onThread() const { return std::this_thread::get_id() == m_threadId; }

private:
    void run(int priority);

    std::mutex m_mutex;
    std::deque<std::function<void()>> m_jobs;
    bool m_busy = false;
    bool m_stopping = false;
    Machine::WaitQueue m_work;
    Machine::WaitQueue m_quiet;
    std::thread m_thread;
    std::thread::id m_threadId;
};
