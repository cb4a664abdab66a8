// Command gates: actions run in the loop's gate on the caller's thread, with sleeps that release the gate.
#include <IOKit/IOCommandGate.h>
#include <IOKit/IOWorkLoop.h>

#define super IOEventSource
OSDefineMetaClassAndStructors(IOCommandGate, IOEventSource)

IOCommandGate* IOCommandGate::commandGate(OSObject* owner, Action action)
{
    IOCommandGate* gate = new IOCommandGate;
    if (!gate->init(owner, action)) {
        gate->release();
        return nullptr;
    }
    return gate;
}

bool IOCommandGate::init(OSObject* owner, Action action)
{
    return super::init(owner, asAction(action));
}

IOReturn IOCommandGate::runCommand(void* arg0, void* arg1, void* arg2, void* arg3)
{
    return runGated(actionAs<Action>(), true, arg0, arg1, arg2, arg3);
}

IOReturn IOCommandGate::runAction(Action action, void* arg0, void* arg1, void* arg2, void* arg3)
{
    return runGated(action, true, arg0, arg1, arg2, arg3);
}

IOReturn IOCommandGate::attemptCommand(void* arg0, void* arg1, void* arg2, void* arg3)
{
    return runGated(actionAs<Action>(), false, arg0, arg1, arg2, arg3);
}

IOReturn IOCommandGate::attemptAction(Action action, void* arg0, void* arg1, void* arg2, void* arg3)
{
    return runGated(action, false, arg0, arg1, arg2, arg3);
}

IOReturn IOCommandGate::runGated(Action action, bool wait, void* arg0, void* arg1, void* arg2, void* arg3)
{
    if (!action)
        return kIOReturnBadArgument;
    IOWorkLoop* workLoop = getWorkLoop();
    if (!workLoop)
        return kIOReturnNotReady;
    workLoop->retain();
    if (wait) {
        workLoop->closeGate();
    } else if (!workLoop->tryCloseGate()) {
        workLoop->release();
        return kIOReturnCannotLock;
    }
    IOReturn result = kIOReturnSuccess;
    // A disabled gate holds other threads until it is enabled; its own loop thread goes through.
    while (getWorkLoop() == workLoop && !isEnabled() && !workLoop->onThread()) {
        if (!wait || workLoop->sleepGate(&m_enabled, THREAD_ABORTSAFE) == THREAD_INTERRUPTED) {
            result = wait ? kIOReturnAborted : kIOReturnCannotLock;
            break;
        }
    }
    if (result == kIOReturnSuccess)
        result = getWorkLoop() == workLoop ? action(m_owner, arg0, arg1, arg2, arg3) : kIOReturnNotReady;
    workLoop->openGate();
    workLoop->release();
    return result;
}

IOReturn IOCommandGate::commandSleep(void* event, UInt32 interruptible)
{
    return commandSleep(event, 0, interruptible);
}

IOReturn IOCommandGate::commandSleep(void* event, AbsoluteTime deadline, UInt32 interruptible)
{
    IOWorkLoop* workLoop = getWorkLoop();
    if (!workLoop || !workLoop->inGate())
        return kIOReturnNotPermitted;
    ++m_sleepers;
    int result = workLoop->sleepGate(event, deadline, interruptible);
    if (--m_sleepers == 0)
        workLoop->wakeupGate(&m_sleepers, false);
    return result;
}

void IOCommandGate::commandWakeup(void* event, bool oneThread)
{
    if (IOWorkLoop* workLoop = getWorkLoop())
        workLoop->wakeupGate(event, oneThread);
}

void IOCommandGate::enable()
{
    IOWorkLoop* workLoop = getWorkLoop();
    if (!workLoop) {
        m_enabled = true;
        return;
    }
    // In the gate, so that a thread about to wait for the gate to be enabled cannot miss the wake-up.
    workLoop->closeGate();
    m_enabled = true;
    workLoop->wakeupGate(&m_enabled, false);
    workLoop->openGate();
}

void IOCommandGate::disable()
{
    m_enabled = false;
}

// Removal happens in the gate: wait there until no thread sleeps inside this gate any more, and send the
// threads waiting for it to be enabled away.
void IOCommandGate::setWorkLoop(IOWorkLoop* workLoop)
{
    IOWorkLoop* old = getWorkLoop();
    if (!workLoop && old) {
        while (m_sleepers > 0)
            old->sleepGate(&m_sleepers, THREAD_UNINT);
        super::setWorkLoop(nullptr);
        old->wakeupGate(&m_enabled, false);
        return;
    }
    super::setWorkLoop(workLoop);
}
