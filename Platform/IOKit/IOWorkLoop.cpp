// Work loops: one thread per loop running its event sources with the gate closed.
#include <IOKit/IOWorkLoop.h>

#include "KernelThreads.h"

#include <algorithm>
#include <utility>

// Runs event sources one pass at a time with a recursive gate closed, so their actions exclude
// each other and anything run through runAction(). signalWorkAvailable() sets a flag and wakes the
// loop's thread, which repeats passes until no source reports more work. While a PassesHere exists
// on the signalling thread, the loop may be queued there instead, and its pass runs when that
// object is destroyed. The gate guards the source list during adding, removal and passes, while
// m_workLock guards the flags that decide who makes the next pass.
#define super OSObject
OSDefineMetaClassAndStructors(IOWorkLoop, OSObject)

namespace {

thread_local std::vector<IOWorkLoop*>* t_passesHere = nullptr;  // the innermost PassesHere's loops
thread_local IOWorkLoop* t_passLoop = nullptr;                  // the loop whose pass this thread runs for it

}  // namespace

IOWorkLoop* IOWorkLoop::workLoop()
{
    IOWorkLoop* loop = new IOWorkLoop;
    if (!loop->init()) {
        loop->release();
        return nullptr;
    }
    return loop;
}

bool IOWorkLoop::init()
{
    if (!super::init())
        return false;
    // The gate, the queue and the thread record must exist before the thread starts, since it may
    // use them at once.
    m_gateLock = IORecursiveLockAlloc();
    m_workQueue = new Machine::WaitQueue;
    m_thread = new thread;  // the loop's reference; the loop thread adopts another
    m_thread->retain();
    try {
        m_loopThread = new std::thread([this, ticket = Machine::Clock::ThreadTicket()]() mutable {
            Machine::Clock::ThreadScope scope(std::move(ticket));
            thread::adopt(m_thread);
            threadMain();
        });
    } catch (const std::system_error&) {
        // The thread never ran, so the reference meant for it is dropped here. m_loopThread was
        // not assigned, so free() will not try to join.
        m_thread->release();
        return false;
    }
    return true;
}

// Dropping the last reference from an action (on the loop thread) must not pull the loop from under that
// thread: the thread finishes the job once its pass is over.
void IOWorkLoop::free()
{
    // A thread cannot join itself. Returning without super::free() keeps the object allocated
    // until threadMain() sees the flag.
    if (m_loopThread && onThread()) {
        m_freeAfterPass = true;
        return;
    }
    if (m_loopThread) {
        {
            // Set under the lock, so the thread cannot miss it between testing the flag and going
            // to sleep.
            std::lock_guard<std::mutex> guard(m_workLock);
            m_terminating = true;
        }
        m_workQueue->wakeAll();
        m_loopThread->join();
        delete m_loopThread;
        m_loopThread = nullptr;
    }
    releaseResources();
}

void IOWorkLoop::releaseResources()
{
    if (m_gateLock) {
        closeGate();
        std::vector<IOEventSource*> sources;
        // The list is emptied first and walked as a local copy. The sources lose their loop with
        // the gate closed, but are released after it opens, since a release may run a source's own
        // cleanup.
        sources.swap(m_sources);
        for (IOEventSource* source : sources)
            source->setWorkLoop(nullptr);
        openGate();
        for (IOEventSource* source : sources)
            source->release();
        IORecursiveLockFree(m_gateLock);
    }
    delete m_workQueue;
    if (m_thread)
        m_thread->release();
    super::free();
}

void IOWorkLoop::threadMain()
{
    for (;;) {
        {
            std::unique_lock<std::mutex> guard(m_workLock);
            // With m_passElsewhere set the thread stays asleep even if there is work;
            // passElsewhereDone() wakes it if some is left.
            while ((!m_workToDo || m_passElsewhere) && !m_terminating)
                m_workQueue->wait(guard);
            if (m_terminating)
                return;
            // Cleared before the pass, so that a signal arriving during the pass sets it again and
            // leads to another one.
            m_workToDo = false;
        }
        Machine::followClockPriority(Machine::kWorkLoopPriority);
        closeGate();
        while (runEventSources()) {
        }
        openGate();
        if (m_freeAfterPass) {
            // The thread is detached because nobody will join it. releaseResources() ends the
            // object, so the thread must return without touching a member.
            m_loopThread->detach();
            delete m_loopThread;
            m_loopThread = nullptr;
            releaseResources();
            return;
        }
    }
}

// Makes one pass, with the gate closed by the caller, and tells whether another should follow at
// once. Termination or a pending free ends the repetition even when sources have more work.
bool IOWorkLoop::runEventSources()
{
    // A snapshot, since actions may add or remove sources (the gate is recursive).
    std::vector<IOEventSource*> sources = m_sources;
    for (IOEventSource* source : sources)
        source->retain();
    bool more = false;
    for (IOEventSource* source : sources) {
        // Checked again for each source, since an earlier action may have changed things. If A's
        // action removes B, B's loop is null and B is skipped, while the snapshot's reference
        // keeps it valid until the release below.
        if (source->getWorkLoop() == this && source->isEnabled() && source->checkForWork())
            more = true;
        source->release();
    }
    std::lock_guard<std::mutex> guard(m_workLock);
    return more && !m_terminating && !m_freeAfterPass;
}

IOReturn IOWorkLoop::addEventSource(IOEventSource* source)
{
    if (!source)
        return kIOReturnBadArgument;
    closeGate();
    IOReturn result = kIOReturnSuccess;
    if (source->getWorkLoop() == this) {
        // already ours
    } else if (source->getWorkLoop()) {
        // A source belongs to one loop at a time; it must be removed from the other loop first.
        result = kIOReturnBadArgument;
    } else {
        source->retain();
        m_sources.push_back(source);
        source->setWorkLoop(this);
    }
    openGate();
    if (result == kIOReturnSuccess)
        signalWorkAvailable();  // work that is already pending runs now
    return result;
}

IOReturn IOWorkLoop::removeEventSource(IOEventSource* source)
{
    if (!source)
        return kIOReturnBadArgument;
    closeGate();  // waits for a running action of the loop
    auto it = std::find(m_sources.begin(), m_sources.end(), source);
    if (it == m_sources.end()) {
        openGate();
        return kIOReturnBadArgument;
    }
    m_sources.erase(it);
    source->setWorkLoop(nullptr);
    openGate();
    // Drops the reference taken by addEventSource(), after the gate is open, since it may be the
    // last one.
    source->release();
    return kIOReturnSuccess;
}

void IOWorkLoop::enableAllEventSources() const
{
    for (IOEventSource* source : m_sources)
        source->enable();
}

void IOWorkLoop::disableAllEventSources() const
{
    for (IOEventSource* source : m_sources)
        source->disable();
}

void IOWorkLoop::closeGate()
{
    IORecursiveLockLock(m_gateLock);
}

void IOWorkLoop::openGate()
{
    IORecursiveLockUnlock(m_gateLock);
}

bool IOWorkLoop::tryCloseGate()
{
    return IORecursiveLockTryLock(m_gateLock);
}

bool IOWorkLoop::inGate() const
{
    return IORecursiveLockHaveLock(m_gateLock);
}

bool IOWorkLoop::onThread() const
{
    // Also true for a thread that is making a pass on the loop's behalf in passHere(), so actions
    // get the same answer on either thread.
    return m_thread == thread::current() || t_passLoop == this;
}

int IOWorkLoop::sleepGate(void* event, UInt32 interruptibleType)
{
    // The gate is given up during the sleep and held again on return, so conditions tested before
    // sleeping must be tested again.
    return IORecursiveLockSleep(m_gateLock, event, interruptibleType);
}

int IOWorkLoop::sleepGate(void* event, AbsoluteTime deadline, UInt32 interruptibleType)
{
    return IORecursiveLockSleepDeadline(m_gateLock, event, deadline, interruptibleType);
}

void IOWorkLoop::wakeupGate(void* event, bool oneThread)
{
    IORecursiveLockWakeup(m_gateLock, event, oneThread);
}

// Runs the action on the caller's thread, waiting for the gate first. Since the gate is recursive,
// an action of this loop may call it too.
IOReturn IOWorkLoop::runAction(Action action, OSObject* target, void* arg0, void* arg1, void* arg2, void* arg3)
{
    if (!action)
        return kIOReturnBadArgument;
    closeGate();
    IOReturn result = action(target, arg0, arg1, arg2, arg3);
    openGate();
    return result;
}

void IOWorkLoop::signalWorkAvailable()
{
    {
        std::lock_guard<std::mutex> guard(m_workLock);
        m_workToDo = true;
        // m_passElsewhere lets the loop be listed only once. A second signal before the pass just
        // wakes the thread, which finds the flag set and sleeps again. The reference taken here
        // lasts until the PassesHere destructor has made the pass.
        if (t_passesHere && !m_passElsewhere && !m_passesOnThreadOnly && !m_terminating) {
            m_passElsewhere = true;
            retain();
            t_passesHere->push_back(this);
            return;
        }
    }
    m_workQueue->wakeOne();
}

// The pass a PassesHere took on: here when the gate is free, else on the loop's thread once its holder lets go.
void IOWorkLoop::passHere()
{
    // inGate() is tested first because a recursive lock would let its holder in again, and the
    // pass would then run in the middle of the holder's work.
    if (inGate() || !tryCloseGate()) {
        passElsewhereDone();
        return;
    }
    {
        std::lock_guard<std::mutex> guard(m_workLock);
        m_workToDo = false;
    }
    const unsigned waitsBefore = Machine::platformWaitsStarted();
    IOWorkLoop* const outerLoop = std::exchange(t_passLoop, this);
    // With the list hidden, other loops signalled by these actions wake their own threads instead
    // of joining a list that is being worked through.
    std::vector<IOWorkLoop*>* const outerPasses = std::exchange(t_passesHere, nullptr);
    while (runEventSources()) {
    }
    t_passesHere = outerPasses;
    t_passLoop = outerLoop;
    // Once a pass has started a platform wait, later signals go to the loop's thread, so a
    // signalling thread is not held up again.
    if (Machine::platformWaitsStarted() != waitsBefore) {
        std::lock_guard<std::mutex> guard(m_workLock);
        m_passesOnThreadOnly = true;
    }
    // The gate opens before the loop's thread may be woken, so that thread does not wake only to
    // block on it.
    openGate();
    passElsewhereDone();
}

// Work signalled meanwhile goes to the loop's thread.
void IOWorkLoop::passElsewhereDone()
{
    {
        std::lock_guard<std::mutex> guard(m_workLock);
        m_passElsewhere = false;
        if (!m_workToDo)
            return;
    }
    m_workQueue->wakeOne();
}

IOWorkLoop::PassesHere::PassesHere() : m_outer(std::exchange(t_passesHere, &m_loops)) {}

IOWorkLoop::PassesHere::~PassesHere()
{
    // Scopes nest: the outer list is back in place before this one's loops run, in the order they
    // were signalled.
    t_passesHere = m_outer;
    for (IOWorkLoop* loop : m_loops) {
        loop->passHere();
        loop->release();
    }
}
