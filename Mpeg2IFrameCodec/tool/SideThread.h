// One thread that runs a job at a time beside the codec, so that reading and writing overlap the coding.
#pragma once

#include <functional>
#include <semaphore>
#include <thread>

namespace mpeg2i {

// A new thread for every frame cost more than its write: one thread takes the jobs in turn.
class SideThread {
public:
    SideThread() : m_thread([this] { Loop(); }) {}
    ~SideThread()
    {
        m_job = nullptr;
        m_go.release();
        m_thread.join();
    }
    SideThread(const SideThread&) = delete;
    SideThread& operator=(const SideThread&) = delete;
    void Start(std::function<void()> job)
    {
        m_job = std::move(job);
        m_go.release();
    }
    void Wait() { m_done.acquire(); }

private:
    void Loop()
    {
        for (m_go.acquire(); m_job; m_go.acquire()) {
            m_job();
            m_done.release();
        }
    }
    std::function<void()> m_job;
    std::binary_semaphore m_go{0};
    std::binary_semaphore m_done{0};
    std::thread m_thread;
};

} // namespace mpeg2i
