// A thread that runs its own run loop until stopped; work is posted to it, with or without waiting.
#pragma once

#include <Foundation/NSThread.h>

#include <atomic>
#include <functional>

class NSRunLoop;

class RunLoopThread {
public:
    explicit RunLoopThread(const char* name);
    ~RunLoopThread();
    RunLoopThread(const RunLoopThread&) = delete;
    RunLoopThread& operator=(const RunLoopThread&) = delete;

    void post(std::function<void()> work);
    void postAndWait(std::function<void()> work);
    // Ends the loop after the work already posted, and joins the thread.
    void stop();

private:
    NSRef<NSThread> m_thread;
    NSRunLoop* m_runLoop = nullptr;
    std::atomic<bool> m_shouldKeepRunning{true};
};
