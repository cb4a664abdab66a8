// The kernel thread of a signal path: callers store values and wake it under the path lock; the thread programs
// the chips outside the lock, pass after pass.
#include "PathThread.h"

namespace com_velnor_kdt_Quarnheim {

namespace {

constexpr uint32_t kExitWaitMilliseconds = 500;

}  // namespace

PathThread::PathThread() : m_lock(nullptr), m_request(false), m_quit(false), m_threadExited(true) {}

PathThread::~PathThread()
{
    notifyThreadToQuit();
    if (m_lock) {
        IOLockFree(m_lock);
    }
}

bool PathThread::startThread(const char* lockFailure, const char* threadFailure)
{
    m_lock = IOLockAlloc();
    if (!m_lock) {
        IOLog("%s", lockFailure);
        return false;
    }
    m_quit = false;
    m_threadExited = false;
    thread_t thread = nullptr;
    if (kernel_thread_start(&PathThread::threadMain, this, &thread) != KERN_SUCCESS) {
        IOLog("%s", threadFailure);
        m_threadExited = true;
        return false;
    }
    thread_deallocate(thread);
    return true;
}

void PathThread::threadMain(void* parameter, wait_result_t result)
{
    static_cast<PathThread*>(parameter)->processingThread();
}

void PathThread::requestPass()
{
    m_request = true;
    IOLockWakeup(m_lock, &m_request, false);
}

void PathThread::sleepOnRequest()
{
    if (IOLockSleep(m_lock, &m_request, THREAD_UNINT) != THREAD_AWAKENED) {
        IOLog("Bad wakeup in IOLockSleep.\n");
        m_quit = true;
    }
}

bool PathThread::waitForRequest()
{
    IOLockLock(m_lock);
    while (!m_request && !m_quit) {
        sleepOnRequest();
    }
    if (!m_quit && isPaused()) {
        sleepOnRequest();
    }
    if (m_quit) {
        m_threadExited = true;
        IOLockWakeup(m_lock, &m_threadExited, false);
        IOLockUnlock(m_lock);
        return false;
    }
    return true;
}

// Waits as long as it takes: a thread on a failing bus ends once its bus calls have failed, and freeing the lock
// under a thread that still runs would leave it on freed memory.
void PathThread::notifyThreadToQuit()
{
    if (!m_lock) {
        return;
    }
    IOLockLock(m_lock);
    m_quit = true;
    requestPass();
    while (!m_threadExited) {
        uint64_t deadline = 0;
        clock_interval_to_deadline(kExitWaitMilliseconds, kMillisecondScale, &deadline);
        IOLockSleepDeadline(m_lock, &m_threadExited, deadline, THREAD_UNINT);
    }
    IOLockUnlock(m_lock);
}

}  // namespace com_velnor_kdt_Quarnheim
