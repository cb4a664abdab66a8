// Threads on the machine clock, with run loops and priorities.
#include <Foundation/NSThread.h>

#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSDate.h>
#include <Foundation/NSException.h>
#include <Foundation/NSLock.h>
#include <Foundation/NSRunLoop.h>
#include <Foundation/NSString.h>
#include <Machine/RealTimeScheduling.h>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <thread>

namespace {

long currentTid()
{
    return long(syscall(SYS_gettid));
}

// A program's real-time threads take the lower half of the range; the machine's own threads sit above it.
constexpr int kLowestRealTimePriority = 1;
constexpr int kHighestProgramPriority = 49;
constexpr int kLowestNice = 19;

}  // namespace

// The NSThread object of threads that NSThread did not start (the main thread, a plain std::thread).
class NSThreadRegistry {
public:
    static NSThread*& current()
    {
        thread_local NSThread* thread = nullptr;
        return thread;
    }
    static NSThread* adoptCurrent()
    {
        // Made for this thread and let go when it ends.
        thread_local NSRef<NSThread> adopted = [] {
            auto* thread = new NSThread;
            thread->m_state = NSThread::State::Executing;
            thread->m_tid = currentTid();
            return NSRef<NSThread>::adopt(thread);
        }();
        return adopted.get();
    }
};

NSThread::NSThread(std::function<void()> body) : m_body(std::move(body)) {}

NSThread::~NSThread() = default;

void NSThread::detachNewThreadSelector(std::function<void()> body)
{
    auto* thread = new NSThread(std::move(body));
    thread->start();
    thread->release();
}

NSThread* NSThread::currentThread()
{
    if (isMainThread())
        return mainThread();
    NSThread* thread = NSThreadRegistry::current();
    return thread ? thread : NSThreadRegistry::adoptCurrent();
}

NSThread* NSThread::mainThread()
{
    static NSThread* main = [] {
        auto* thread = new NSThread;
        thread->m_state = State::Executing;
        thread->m_tid = long(getpid());
        return thread;
    }();
    return main;
}

bool NSThread::isMainThread()
{
    return currentTid() == long(getpid());
}

void NSThread::sleepForTimeInterval(double seconds)
{
    sleepUntilDate(NSDate::dateWithTimeIntervalSinceNow(seconds));
}

void NSThread::sleepUntilDate(const NSDate* date)
{
    Machine::Clock::ThreadScope scope;
    Machine::sleepUntil(Foundation::machineDeadline(date));
}

void NSThread::start()
{
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        if (m_state != State::New)
            NSException::raise(NSInvalidArgumentException, "NSThread start: the thread was started already");
        m_state = State::Executing;
    }
    retain();
    Machine::Clock::ThreadTicket ticket;
    std::thread([this, ticket = std::move(ticket)]() mutable { runBody(ticket); }).detach();
}

void NSThread::runBody(Machine::Clock::ThreadTicket& ticket)
{
    {
        Machine::Clock::ThreadScope scope(std::move(ticket));
        NSThreadRegistry::current() = this;
        {
            std::lock_guard<std::mutex> hold(m_mutex);
            m_tid = currentTid();
            m_runLoop = NSRunLoop::currentRunLoop();
        }
        applyPriority();
        {
            NSAutoreleasePool pool;
            main();
        }
        // Gone before a joiner returns: the body's code may go with it (a bundle unloaded after the join).
        m_body = nullptr;
        NSThreadRegistry::current() = nullptr;
    }
    // Finished only once the thread no longer counts for the clock, so that a joiner sees it gone.
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_state = State::Finished;
        m_runLoop = nullptr;
        m_finished.wakeAll();
    }
    release();
}

void NSThread::main()
{
    if (m_body)
        m_body();
}

void NSThread::cancel()
{
    m_cancelled = true;
}

bool NSThread::isCancelled() const
{
    return m_cancelled;
}

bool NSThread::isExecuting() const
{
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_state == State::Executing;
}

bool NSThread::isFinished() const
{
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_state == State::Finished;
}

void NSThread::join()
{
    if (currentThread() == this)
        return;
    Machine::Clock::ThreadScope scope;
    std::unique_lock<std::mutex> hold(m_mutex);
    while (m_state == State::Executing && this != mainThread())
        m_finished.wait(hold);
}

double NSThread::threadPriority() const
{
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_priority;
}

bool NSThread::setThreadPriority(double priority)
{
    if (!(priority >= 0.0 && priority <= 1.0))
        return false;
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_priority = priority;
    }
    applyPriority();
    return true;
}

void NSThread::applyPriority()
{
    long tid;
    double priority;
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        tid = m_tid;
        priority = m_priority;
    }
    if (tid == 0 || Machine::Clock::get().isVirtual())
        return;
    // The upper half asks for real time below the machine's own threads. Such a thread may compute at length (a
    // reader decodes), so it gets real time only by the process's own right, else the best nice value it may.
    if (priority > 0.5) {
        Machine::RealTimeScheduling::process().apply(
            pid_t(tid),
            kLowestRealTimePriority +
                int(std::lround((priority - 0.5) * 2 * (kHighestProgramPriority - kLowestRealTimePriority))),
            false);
        return;
    }
    // The lower half only gives way (any process may raise its nice value); failures leave the thread as it is.
    sched_param param{};
    sched_setscheduler(pid_t(tid), SCHED_OTHER, &param);
    int nice = priority >= 0.5 ? 0 : int(std::lround((0.5 - priority) * 2 * kLowestNice));
    setpriority(PRIO_PROCESS, id_t(tid), nice);
}

NSString* NSThread::name() const
{
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_name.get();
}

void NSThread::setName(NSString* name)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    m_name = name;
}

NSRunLoop* NSThread::runLoop() const
{
    if (currentThread() == this)
        return NSRunLoop::currentRunLoop();
    if (this == mainThread())
        return NSRunLoop::mainRunLoop();
    std::lock_guard<std::mutex> hold(m_mutex);
    if (!m_runLoop)
        return nullptr;
    // Kept alive for the caller even if the thread ends meanwhile.
    m_runLoop->retain()->autorelease();
    return m_runLoop.get();
}
