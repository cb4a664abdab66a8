// A work loop: one thread that runs the work of its event sources, serialised by one recursive gate lock that
// all its command gates share.
#pragma once

#include <IOKit/IOEventSource.h>
#include <IOKit/IOGatedBody.h>
#include <IOKit/IOLocks.h>

#include <Machine/Clock.h>

#include <thread>
#include <type_traits>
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
    // Runs `body` as runAction does: the typed way, with no argument cast through void*. `body` returns an
    // IOReturn, the call's result, or nothing (kIOReturnSuccess).
    template <class Body>
    IOReturn runInGate(Body&& body)
    {
        return runAction(&IOGatedBody::run<std::remove_reference_t<Body>>, nullptr, IOGatedBody::argument(body));
    }

    // Wakes the loop thread to look for work.
    void signalWorkAvailable();

    // The kernel's interrupt delivery on the real clock: while a thread holds this scope, a loop it signals runs its
    // pass on this thread as the scope ends when the gate is free then (the gate serialises it with the loop's
    // thread and the command gates), instead of waking the loop's thread: two thread switches less for every
    // interrupt. A loop whose pass once waited there (which held the delivering thread back) goes back to its own
    // thread for good.
    class PassesHere {
    public:
        PassesHere();
        ~PassesHere();
        PassesHere(const PassesHere&) = delete;
        PassesHere& operator=(const PassesHere&) = delete;

    private:
        std::vector<IOWorkLoop*> m_loops;  // retained
        std::vector<IOWorkLoop*>* m_outer;
    };

protected:
    void free() override;

private:
    void threadMain();
    bool runEventSources();
    void releaseResources();
    void passHere();
    void passElsewhereDone();

    IORecursiveLock* m_gateLock;
    std::vector<IOEventSource*> m_sources;  // guarded by the gate
    std::mutex m_workLock;
    bool m_workToDo;
    bool m_terminating;
    bool m_freeAfterPass;  // loop thread only
    // Guarded by m_workLock: a pass is to run on a thread that signalled the loop (the loop thread holds off), and
    // the loop's passes run on its own thread only.
    bool m_passElsewhere;
    bool m_passesOnThreadOnly;
    Machine::WaitQueue* m_workQueue;
    std::thread* m_loopThread;
    IOThread m_thread;
};
