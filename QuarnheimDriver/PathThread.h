// The kernel thread of a signal path: callers store values and wake it under the path lock; the thread programs
// the chips outside the lock, pass after pass.
#pragma once

#include <IOKit/IOLib.h>

namespace com_velnor_kdt_Quarnheim {

class PathThread {
public:
    PathThread();
    virtual ~PathThread();
    PathThread(const PathThread&) = delete;
    PathThread& operator=(const PathThread&) = delete;

    // Tells the thread to quit and waits until it has reported its exit: the lock and the path outlive it.
    void notifyThreadToQuit();

protected:
    // Allocates the lock and starts the thread; each failure logs its line and leaves the thread exited.
    bool startThread(const char* lockFailure, const char* threadFailure);
    // The path's thread body: its start-up, then a pass per waitForRequest that returned true.
    virtual void processingThread() = 0;
    // Whether a request must wait for a further wake-up before it is served.
    virtual bool isPaused() const { return false; }
    // With the lock held: the thread makes a pass.
    void requestPass();
    // Stores a setting under the lock (`store` does it) and asks for a pass; nothing without a lock.
    template <class Store>
    void request(Store store)
    {
        if (!m_lock) {
            return;
        }
        IOLockLock(m_lock);
        store();
        requestPass();
        IOLockUnlock(m_lock);
    }
    // Returns with the lock held once a request is pending, or false (lock released, exit reported) when the
    // thread is to end.
    bool waitForRequest();

    IOLock* m_lock;
    bool m_request;

private:
    static void threadMain(void* parameter, wait_result_t result);
    // One uninterruptible sleep on the request flag; anything but a normal wake-up ends the thread.
    void sleepOnRequest();

    bool m_quit;
    bool m_threadExited;
};

}  // namespace com_velnor_kdt_Quarnheim
