// A work loop: one thread that runs the work of its event sources, serialised by one recursive gate lock that
// all its command gates share.
#pragma once

#include <IOKit/IOEventSource.h>
#include <IOKit/IOLocks.h>

#include <Machine/Clock.h>

#include <thread>
#include <vector>

class IOWorkLoop : public OSObject {
    OSDeclareDefaultStructors(IOWorkLoop);

public:
    typedef IOReturn (*Action)(OSObject* target, void* arg0, void* arg1, void* arg2, void* arg3);

    static IOWorkLoop* workLoop();
    bool init() override;

    // The loop retains an added source. Removal closes the gate, so it waits for a running action.
    virtual IOReturn addEventSource(IOEventSource* source);
    virtual IOReturn removeEventSource(IOEventSource* source);
    void enableAllEventSources() const;
    void disableAllEventSources() const;

    // The gate: a recursive lock held by the loop thread while it runs actions.
    void closeGate();
    void openGate();
    bool tryCloseGate();
    bool inGate() const;
    bool onThread() const;
    IOThread getThread() const { return m_thread; }

    // Sleeps releasing every level of the gate; THREAD_AWAKENED, THREAD_TIMED_OUT or THREAD_INTERRUPTED.
    int sleepGate(void* event, UInt32 interruptibleType);
    int sleepGate(void* event, AbsoluteTime deadline, UInt32 interruptibleType);
    void wakeupGate(void* event, bool oneThread);

    // Runs `action` with the gate closed, on the calling thread.
    virtual IOReturn runAction(Action action, OSObject* target, void* arg0 = nullptr, void* arg1 = nullptr,
                               void* arg2 = nullptr, void* arg3 = nullptr);

    // Wakes the loop thread to look for work.
    void signalWorkAvailable();

protected:
    void free() override;

private:
    void threadMain();
    bool runEventSources();
    void releaseResources();

    IORecursiveLock* m_gateLock;
    std::vector<IOEventSource*> m_sources;  // guarded by the gate
    std::mutex m_workLock;
    bool m_workToDo;
    bool m_terminating;
    bool m_freeAfterPass;  // loop thread only
    Machine::WaitQueue* m_workQueue;
    std::thread* m_loopThread;
    IOThread m_thread;
};
