// The machine clock: real or virtual time, platform waits with deadlines, callouts, and idleness accounting.
#include "Machine/Clock.h"

#include "Machine/Log.h"
#include "InheritingCondition.h"
#include "Machine/RealTimeScheduling.h"
#include "ThreadPriority.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <unistd.h>

namespace Machine {

// One thread's wait on one queue. A thread waits on at most one queue at a time, so each thread owns one.
struct WaitQueue::Waiter {
    InheritingCondition cv;
    WaitQueue::State* queue = nullptr;
    Waiter* prev = nullptr;
    Waiter* next = nullptr;
    Time deadline = kForever;
    std::multimap<Time, Waiter*>::iterator timedEntry;
    bool machine = false;
    bool signalled = false;
    Result result = Result::Woken;
};

// Waiters of one queue, oldest first. Guarded by the clock's mutex; the count is also read without it.
struct WaitQueue::State {
    Waiter* head = nullptr;
    Waiter* tail = nullptr;
    std::atomic<size_t> count{0};
};

namespace {

thread_local int t_scopeDepth = 0;
thread_local Time t_ownTime = 0;                 // virtual time this thread reached by spinning ahead
thread_local const char* t_noBlockContext = nullptr;
thread_local unsigned t_blockingWaits = 0;         // platform waits started in a non-blocking context
thread_local unsigned t_waitsStarted = 0;          // every platform wait this thread started
thread_local unsigned t_virtualSpins = 0;          // spinFor calls on the virtual clock, for its yields
thread_local int t_priority = 0;                 // the real-time priority this thread took; 0 the ordinary policy
thread_local bool t_deviceThread = false;

void followClockMode(bool virtualClock, int priority)
{
    const int wanted = virtualClock ? 0 : priority;
    if (wanted == t_priority)
        return;
    // A refusal is not retried: the thread goes on with what it was given.
    RealTimeScheduling::process().apply(gettid(), wanted);
    t_priority = wanted;
}

struct Core {
    InheritingMutex mutex;
    InheritingCondition changed;  // idleness, callouts, time: idle waiters and cancel watch it
    // The clock thread's own: on the real clock only a new earliest callout (or a change of mode) concerns it, so
    // that the waits and wakes of every machine thread do not wake it for nothing; on the virtual clock it moves
    // time when the machine goes idle, so every change wakes it.
    InheritingCondition clockWake;

    bool virtualMode = false;
    std::atomic<bool> virtualClock{false};  // virtualMode, for threads that look without the lock
    bool autoAdvance = false;
    int advancing = 0;                // advanceTo in progress: auto-advance holds off
    int idleWaiters = 0;              // threads in waitIdleLocked: auto-advance lets them see idleness first
    Time virtualNow = 0;
    std::atomic<Time> realOffset{0};  // changed only with virtualClock set, read without the lock on the real clock
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();

    int running = 0;                  // machine threads not blocked on a platform wait
    std::multimap<Time, WaitQueue::Waiter*> timed;

    struct Callout {
        Clock::CalloutId id;
        std::function<void()> fn;
    };
    std::multimap<Time, Callout> callouts;
    std::map<Clock::CalloutId, std::multimap<Time, Callout>::iterator> calloutsById;
    Clock::CalloutId nextCalloutId = 1;
    Clock::CalloutId runningCallout = 0;
    std::thread::id clockThread;

    Core()
    {
        std::thread thread([this] { run(); });
        clockThread = thread.get_id();
        thread.detach();  // the clock lives as long as the process
    }

    Time realNow() const
    {
        auto elapsed = std::chrono::steady_clock::now() - start;
        return Time(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()) + realOffset;
    }

    Time nowLocked() const { return virtualMode ? virtualNow : realNow(); }

    void notifyLocked()
    {
        changed.notify_all();
        if (virtualMode)
            clockWake.notify_one();
    }
    Time threadNowLocked() const { return virtualMode && t_ownTime > virtualNow ? t_ownTime : nowLocked(); }

    std::chrono::steady_clock::time_point steadyAt(Time t) const
    {
        // A run loop run "for ever" in seconds asks for a deadline past the signed nanoseconds of steady_clock,
        // which would wrap into the past and spin its wait: far deadlines wait three years at a time.
        constexpr Time kFarAhead = Time(100000000) * kNanosPerSecond;
        return start + std::chrono::nanoseconds(std::min(t - realOffset, kFarAhead));
    }

    Time nextDeadlineLocked() const
    {
        Time next = kForever;
        if (!timed.empty())
            next = timed.begin()->first;
        if (!callouts.empty() && callouts.begin()->first < next)
            next = callouts.begin()->first;
        return next;
    }

    bool calloutDueLocked() const { return !callouts.empty() && callouts.begin()->first <= nowLocked(); }

    // The caller's own scope does not keep the machine busy while it waits for idleness.
    bool idleLocked() const
    {
        int self = t_scopeDepth > 0 ? 1 : 0;
        return running - self == 0 && runningCallout == 0 && !calloutDueLocked();
    }

    // Auto-advance would move time on at once, under the waiter's feet, whenever the machine goes idle: while
    // nothing but the box's own timed events is left (its engines run with every interrupt masked), the waiter
    // would never get the lock at an idle moment. It holds off until every waiter has seen one.
    void waitIdleLocked(std::unique_lock<InheritingMutex>& lock)
    {
        ++idleWaiters;
        changed.wait(lock, [this] { return idleLocked(); });
        --idleWaiters;
        notifyLocked();
    }

    void unlinkLocked(WaitQueue::Waiter* w)
    {
        WaitQueue::State* q = w->queue;
        (w->prev ? w->prev->next : q->head) = w->next;
        (w->next ? w->next->prev : q->tail) = w->prev;
        w->prev = w->next = nullptr;
        w->queue = nullptr;
        q->count.fetch_sub(1, std::memory_order_relaxed);
        if (w->deadline != kForever)
            timed.erase(w->timedEntry);
    }

    // A wake counts at once: the woken machine thread is running from here on, before the scheduler runs it.
    void wakeLocked(WaitQueue::Waiter* w, WaitQueue::Result result)
    {
        unlinkLocked(w);
        w->signalled = true;
        w->result = result;
        if (w->machine)
            ++running;
        w->cv.notify_one();
    }

    void timeOutDueLocked()
    {
        Time now = nowLocked();
        while (!timed.empty() && timed.begin()->first <= now)
            wakeLocked(timed.begin()->second, WaitQueue::Result::TimedOut);
    }

    void moveToLocked(Time when)
    {
        if (when > virtualNow)
            virtualNow = when;
        timeOutDueLocked();
        notifyLocked();
    }

    bool autoAdvanceDueLocked() const
    {
        return virtualMode && autoAdvance && advancing == 0 && idleWaiters == 0 && idleLocked() &&
               nextDeadlineLocked() != kForever;
    }

    void runCalloutLocked(std::unique_lock<InheritingMutex>& lock)
    {
        auto it = callouts.begin();
        Callout callout = std::move(it->second);
        calloutsById.erase(callout.id);
        callouts.erase(it);
        runningCallout = callout.id;
        lock.unlock();
        callout.fn();
        callout.fn = nullptr;  // whatever it captured goes before cancel() may return
        lock.lock();
        runningCallout = 0;
        notifyLocked();
    }

    void run()
    {
        std::unique_lock<InheritingMutex> lock(mutex);
        for (;;) {
            if (calloutDueLocked()) {
                followClockMode(virtualMode, kClockThreadPriority);
                runCalloutLocked(lock);
            } else if (autoAdvanceDueLocked()) {
                moveToLocked(nextDeadlineLocked());
            } else if (!virtualMode && !callouts.empty()) {
                clockWake.wait_until(lock, steadyAt(callouts.begin()->first));
            } else {
                clockWake.wait(lock);
            }
        }
    }
};

Core& core()
{
    static Core* instance = new Core;  // never destroyed: machine threads may outlive static destruction
    return *instance;
}

}  // namespace

Clock& Clock::get()
{
    static Clock clock;
    core();
    return clock;
}

// The real clock is read without the clock's lock, which every wait and wake of the machine takes.
Time Clock::now() const
{
    Core& c = core();
    if (!c.virtualClock.load())
        return c.realNow();
    std::lock_guard<InheritingMutex> lock(c.mutex);
    return c.threadNowLocked();
}

bool Clock::onCalloutThread() const
{
    return std::this_thread::get_id() == core().clockThread;
}

bool Clock::isVirtual() const
{
    return core().virtualClock.load();
}

// Time never runs backwards across a switch, so absolute times taken before it stay in the past.
void Clock::useVirtualTime(bool autoAdvance)
{
    Core& c = core();
    std::lock_guard<InheritingMutex> lock(c.mutex);
    if (!c.virtualMode) {
        Time real = c.realNow();
        if (real > c.virtualNow)
            c.virtualNow = real;
        c.virtualMode = true;
        c.virtualClock = true;
    }
    c.autoAdvance = autoAdvance;
    c.notifyLocked();
}

void Clock::useRealTime()
{
    Core& c = core();
    std::lock_guard<InheritingMutex> lock(c.mutex);
    if (c.virtualMode) {
        Time real = c.realNow();
        if (c.virtualNow > real)
            c.realOffset += c.virtualNow - real;
        c.virtualMode = false;
        c.virtualClock = false;
    }
    c.autoAdvance = false;
    c.notifyLocked();
    c.clockWake.notify_one();  // to wait for the callouts' deadlines from now on
}

void Clock::setAutoAdvance(bool on)
{
    Core& c = core();
    std::lock_guard<InheritingMutex> lock(c.mutex);
    c.autoAdvance = on;
    c.notifyLocked();
}

void Clock::advance(Time delta)
{
    advanceTo(now() + delta);
}

void Clock::advanceTo(Time when)
{
    Core& c = core();
    std::unique_lock<InheritingMutex> lock(c.mutex);
    if (!c.virtualMode)
        return;
    ++c.advancing;
    for (;;) {
        c.waitIdleLocked(lock);
        Time next = c.nextDeadlineLocked();
        if (next > when)
            break;
        c.moveToLocked(next);
    }
    c.moveToLocked(when);
    c.waitIdleLocked(lock);
    --c.advancing;
    c.notifyLocked();
}

void Clock::waitUntilIdle()
{
    Core& c = core();
    std::unique_lock<InheritingMutex> lock(c.mutex);
    c.waitIdleLocked(lock);
}

Clock::CalloutId Clock::callAt(Time deadline, std::function<void()> fn)
{
    Core& c = core();
    std::lock_guard<InheritingMutex> lock(c.mutex);
    CalloutId id = c.nextCalloutId++;
    auto it = c.callouts.emplace(deadline, Core::Callout{id, std::move(fn)});
    c.calloutsById.emplace(id, it);
    c.notifyLocked();
    if (it == c.callouts.begin())
        c.clockWake.notify_one();  // sooner than the clock thread waits for
    return id;
}

bool Clock::cancel(CalloutId id)
{
    Core& c = core();
    std::unique_lock<InheritingMutex> lock(c.mutex);
    auto found = c.calloutsById.find(id);
    if (found != c.calloutsById.end()) {
        c.callouts.erase(found->second);
        c.calloutsById.erase(found);
        c.notifyLocked();
        return true;
    }
    if (std::this_thread::get_id() != c.clockThread)
        c.changed.wait(lock, [&] { return c.runningCallout != id; });
    return false;
}

Clock::ThreadScope::ThreadScope()
{
    Core& c = core();
    std::lock_guard<InheritingMutex> lock(c.mutex);
    if (t_scopeDepth++ == 0)
        ++c.running;
}

Clock::ThreadScope::ThreadScope(ThreadTicket&& ticket)
{
    Core& c = core();
    std::lock_guard<InheritingMutex> lock(c.mutex);
    bool first = t_scopeDepth++ == 0;
    if (first && !ticket.m_held) {
        ++c.running;
    } else if (!first && ticket.m_held) {
        --c.running;  // this thread was already counted
        c.notifyLocked();
    }
    ticket.m_held = false;
}

Clock::ThreadScope::~ThreadScope()
{
    Core& c = core();
    std::lock_guard<InheritingMutex> lock(c.mutex);
    if (--t_scopeDepth == 0) {
        --c.running;
        c.notifyLocked();
    }
}

Clock::ThreadTicket::ThreadTicket() : m_held(true)
{
    Core& c = core();
    std::lock_guard<InheritingMutex> lock(c.mutex);
    ++c.running;
}

Clock::ThreadTicket::ThreadTicket(ThreadTicket&& other) noexcept : m_held(other.m_held)
{
    other.m_held = false;
}

Clock::ThreadTicket::~ThreadTicket()
{
    if (!m_held)
        return;
    Core& c = core();
    std::lock_guard<InheritingMutex> lock(c.mutex);
    --c.running;
    c.notifyLocked();
}

WaitQueue::WaitQueue() : m_state(new State) {}

WaitQueue::~WaitQueue()
{
    assert(m_state->head == nullptr && "a wait queue destroyed with threads waiting on it");
    delete m_state;
}

WaitQueue::Waiter* WaitQueue::enqueue(Time deadline)
{
    thread_local Waiter self;
    reportIfMustNotBlock("platform wait");
    ++t_waitsStarted;
    Core& c = core();
    std::lock_guard<InheritingMutex> lock(c.mutex);
    Waiter* w = &self;
    w->queue = m_state;
    w->prev = m_state->tail;
    w->next = nullptr;
    (m_state->tail ? m_state->tail->next : m_state->head) = w;
    m_state->tail = w;
    m_state->count.fetch_add(1, std::memory_order_relaxed);
    w->deadline = deadline;
    w->machine = t_scopeDepth > 0;
    w->signalled = false;
    if (deadline != kForever)
        w->timedEntry = c.timed.emplace(deadline, w);
    // Idle waiters count their own scope out, so one running thread left can already mean idle.
    if (w->machine && --c.running <= 1)
        c.notifyLocked();
    if (deadline <= c.threadNowLocked())
        c.wakeLocked(w, Result::TimedOut);
    else if (deadline != kForever)
        c.notifyLocked();  // a new, possibly earlier, deadline for auto-advance
    return w;
}

WaitQueue::Result WaitQueue::block(Waiter* w)
{
    Core& c = core();
    std::unique_lock<InheritingMutex> lock(c.mutex);
    while (!w->signalled) {
        if (c.virtualMode || w->deadline == kForever) {
            w->cv.wait(lock);
        } else if (w->cv.wait_until(lock, c.steadyAt(w->deadline)) == std::cv_status::timeout &&
                   !w->signalled && c.nowLocked() >= w->deadline) {
            c.wakeLocked(w, Result::TimedOut);
        }
    }
    return w->result;
}

void WaitQueue::wakeOne()
{
    if (m_state->count.load(std::memory_order_relaxed) == 0)
        return;
    Core& c = core();
    std::lock_guard<InheritingMutex> lock(c.mutex);
    if (m_state->head)
        c.wakeLocked(m_state->head, Result::Woken);
}

void WaitQueue::wakeAll()
{
    if (m_state->count.load(std::memory_order_relaxed) == 0)
        return;
    Core& c = core();
    std::lock_guard<InheritingMutex> lock(c.mutex);
    while (m_state->head)
        c.wakeLocked(m_state->head, Result::Woken);
}

void sleepUntil(Time deadline)
{
    static WaitQueue& nobodyWakes = *new WaitQueue;  // outlives threads still asleep at exit
    std::mutex mutex;
    std::unique_lock<std::mutex> lock(mutex);
    while (nobodyWakes.wait(lock, deadline) != WaitQueue::Result::TimedOut) {
    }
}

void sleepFor(Time delta)
{
    Time now = Clock::get().now();
    sleepUntil(delta >= kForever - now ? kForever : now + delta);
}

void spinFor(Time delta)
{
    Core& c = core();
    {
        std::lock_guard<InheritingMutex> lock(c.mutex);
        if (c.virtualMode) {
            t_ownTime = c.threadNowLocked() + delta;
            delta = 0;
        }
    }
    // A poll on the virtual clock lets other threads run now and then, not at every turn: beside busy processes a
    // yield hands one a whole time slice, and a flash read back through its serial FIFO (thousands of polls) took
    // 20 to 70 times as long as on a quiet machine.
    constexpr unsigned kVirtualSpinsPerYield = 64;
    if (delta == 0) {
        if (++t_virtualSpins % kVirtualSpinsPerYield == 0)
            std::this_thread::yield();
        return;
    }
    // Short delays spin so that they stay short; longer ones nap.
    auto until = std::chrono::steady_clock::now() + std::chrono::nanoseconds(delta);
    if (delta >= 50 * kNanosPerMicro)
        std::this_thread::sleep_until(until);
    while (std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
}

int threadPriority()
{
    return t_priority;
}

bool lendPriority(pthread_t holder, int priority)
{
    return RealTimeScheduling::process().lend(holder, priority);
}

void takeBackPriority()
{
    RealTimeScheduling::process().apply(gettid(), t_priority);
}

void followClockPriority(int priority)
{
    followClockMode(core().virtualClock.load(std::memory_order_relaxed), priority);
}

void markDeviceThread()
{
    t_deviceThread = true;
}

bool onDeviceThread()
{
    return t_deviceThread;
}

NonBlockingScope::NonBlockingScope(const char* context) : m_previous(setNonBlockingContext(context)) {}

NonBlockingScope::~NonBlockingScope()
{
    setNonBlockingContext(m_previous);
}

const char* setNonBlockingContext(const char* context)
{
    const char* previous = t_noBlockContext;
    t_noBlockContext = context;
    return previous;
}

void reportIfMustNotBlock(const char* call)
{
    if (!t_noBlockContext)
        return;
    ++t_blockingWaits;
    Log::write(std::string(kBlockingWaitReport) + " (" + t_noBlockContext + "): " + call);
}

unsigned blockingWaitsReported()
{
    return t_blockingWaits;
}

unsigned platformWaitsStarted()
{
    return t_waitsStarted;
}

}  // namespace Machine
