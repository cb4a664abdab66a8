// A command gate: runs actions on the calling thread with its work loop's gate closed, and lets them sleep.
#pragma once

#include <IOKit/IOEventSource.h>
#include <IOKit/IOGatedBody.h>

#include <type_traits>

class IOCommandGate : public IOEventSource {
    OSDeclareDefaultStructors(IOCommandGate);

public:
    typedef IOReturn (*Action)(OSObject* owner, void* arg0, void* arg1, void* arg2, void* arg3);

    static IOCommandGate* commandGate(OSObject* owner, Action action = nullptr);
    virtual bool init(OSObject* owner, Action action = nullptr);

    // Runs the gate's default action (runCommand) or `action` (runAction) in the gate; nested calls from
    // inside any gate of the same loop recurse. A disabled gate makes other threads wait until it is enabled.
    virtual IOReturn runCommand(void* arg0 = nullptr, void* arg1 = nullptr, void* arg2 = nullptr,
                                void* arg3 = nullptr);
    virtual IOReturn runAction(Action action, void* arg0 = nullptr, void* arg1 = nullptr, void* arg2 = nullptr,
                               void* arg3 = nullptr);
    // Runs `body` in the gate as runAction does: the typed way for code of this package, with no arguments cast
    // through void*. `body` returns an IOReturn, the call's result, or nothing (kIOReturnSuccess).
    template <class Body>
    IOReturn runInGate(Body&& body)
    {
        return runAction(&IOGatedBody::run<std::remove_reference_t<Body>>, IOGatedBody::argument(body));
    }
    // As above, but kIOReturnCannotLock instead of waiting for the gate.
    virtual IOReturn attemptCommand(void* arg0 = nullptr, void* arg1 = nullptr, void* arg2 = nullptr,
                                    void* arg3 = nullptr);
    virtual IOReturn attemptAction(Action action, void* arg0 = nullptr, void* arg1 = nullptr,
                                   void* arg2 = nullptr, void* arg3 = nullptr);

    // Only from inside the gate: releases every level of it while asleep. THREAD_AWAKENED, THREAD_TIMED_OUT
    // or THREAD_INTERRUPTED; kIOReturnNotPermitted outside the gate.
    virtual IOReturn commandSleep(void* event, UInt32 interruptible = THREAD_ABORTSAFE);
    virtual IOReturn commandSleep(void* event, AbsoluteTime deadline, UInt32 interruptible);
    // Wakes the threads sleeping on `event` in this loop's gates (all, or the first one).
    virtual void commandWakeup(void* event, bool oneThread = false);

    void enable() override;
    void disable() override;
    void setWorkLoop(IOWorkLoop* workLoop) override;

private:
    IOReturn runGated(Action action, bool wait, void* arg0, void* arg1, void* arg2, void* arg3);
    int m_sleepers;  // threads in commandSleep on this gate, guarded by the gate
};
