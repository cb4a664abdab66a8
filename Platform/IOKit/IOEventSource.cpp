// The event-source base: enabling, the link to the work loop, and waking it.
#include <IOKit/IOEventSource.h>
#include <IOKit/IOWorkLoop.h>

// Keeps the state event sources share, namely owner, action, enabled flag and work loop pointer,
// and forwards gate calls to that loop. Signalling wakes the loop if one is set, and subclasses
// override checkForWork to do their part on it.
#define super OSObject
OSDefineMetaClassAndAbstractStructors(IOEventSource, OSObject)

bool IOEventSource::init(OSObject* owner, Action action)
{
    if (!super::init())
        return false;
    m_owner = owner;
    m_action = action;
    m_enabled = true;
    return true;
}

void IOEventSource::enable()
{
    m_enabled = true;
    signalWorkAvailable();  // work that arrived while disabled runs now
}

void IOEventSource::disable()
{
    m_enabled = false;
}

void IOEventSource::setWorkLoop(IOWorkLoop* workLoop)
{
    // Shares m_signalLock with signalWorkAvailable, so once the pointer has been replaced no
    // signal is still calling into the old loop.
    std::lock_guard<std::mutex> guard(m_signalLock);
    m_workLoop = workLoop;
}

bool IOEventSource::checkForWork()
{
    return false;
}

void IOEventSource::signalWorkAvailable()
{
    std::lock_guard<std::mutex> guard(m_signalLock);
    if (m_workLoop)
        m_workLoop->signalWorkAvailable();
}

bool IOEventSource::onThread() const
{
    IOWorkLoop* workLoop = m_workLoop;
    return workLoop && workLoop->onThread();
}

void IOEventSource::closeGate()
{
    if (IOWorkLoop* workLoop = m_workLoop)
        workLoop->closeGate();
}

void IOEventSource::openGate()
{
    if (IOWorkLoop* workLoop = m_workLoop)
        workLoop->openGate();
}

// Without a work loop this reports failure, whereas closeGate and openGate silently do nothing.
bool IOEventSource::tryCloseGate()
{
    IOWorkLoop* workLoop = m_workLoop;
    return workLoop && workLoop->tryCloseGate();
}
