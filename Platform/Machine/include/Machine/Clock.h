// The one machine clock: every time-based facility of the stand-ins and the emulated box reads and waits on it.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

namespace Machine {

// Nanoseconds since the machine clock started.
using Time = uint64_t;
constexpr Time kForever = UINT64_MAX;
constexpr Time kNanosPerMicro = 1000;
constexpr Time kNanosPerMilli = 1000 * 1000;
constexpr Time kNanosPerSecond = 1000 * 1000 * 1000;

class WaitQueue;

// Real mode follows the monotonic clock. Virtual mode (tests) moves only when a test advances it, or, with
// auto-advance on, jumps to the next deadline once every machine thread is blocked on a platform wait.
class Clock {
public:
    static Clock& get();

    // Virtual time as the calling thread sees it: the machine's time, or later after the thread's own spinFor.
    Time now() const;
    bool isVirtual() const;

    // Test controls. Switch modes before a machine boots, never while threads wait on the clock.
    void useVirtualTime(bool autoAdvance = false);
    void useRealTime();
    void setAutoAdvance(bool on);
    // Moves virtual time forward deadline by deadline: at each one, fires the due callouts and wakes the due
    // sleepers, then waits until the machine is idle again before going on.
    void advance(Time delta);
    void advanceTo(Time when);
    // Returns once every machine thread is blocked on a platform wait and no callout is due or running.
    void waitUntilIdle();

    // Callouts run on the clock's own thread, one at a time, in deadline order, once now() >= deadline.
    using CalloutId = uint64_t;
    // True on the clock's own thread, where the callouts run.
    bool onCalloutThread() const;
    CalloutId callAt(Time deadline, std::function<void()> fn);
    // False if the callout already ran; waits for it to finish when it is running on another thread.
    bool cancel(CalloutId id);

    // A machine thread (work loop, interrupt thread, kernel thread, run loop, a caller inside the kernel) holds
    // a scope for as long as it belongs to the machine, so that idleness counts it while it runs.
    class ThreadTicket;
    class ThreadScope {
    public:
        ThreadScope();
        // Adopts the count its creator took for this thread (see ThreadTicket).
        explicit ThreadScope(ThreadTicket&& ticket);
        ~ThreadScope();
        ThreadScope(const ThreadScope&) = delete;
        ThreadScope& operator=(const ThreadScope&) = delete;
    };

    // A thread that the machine creates counts as running from its creation, not from when it first runs: the
    // creator takes a ticket and hands it to the new thread's ThreadScope, so that no one sees the machine idle
    // (and moves time) in between. A ticket never adopted releases its count when destroyed.
    class ThreadTicket {
    public:
        ThreadTicket();
        ~ThreadTicket();
        ThreadTicket(ThreadTicket&& other) noexcept;
        ThreadTicket& operator=(ThreadTicket&&) = delete;
        ThreadTicket(const ThreadTicket&) = delete;

    private:
        friend class ThreadScope;
        bool m_held;
    };

private:
    Clock() = default;
};

// A platform wait. Every sleep of the machine (locks, gates, run loops, IODelay, IOSleep) goes through one, so
// that the clock knows which threads are blocked and wakes each at its deadline. Wakes count at once: a woken
// thread is running as far as idleness is concerned, even before the scheduler runs it.
// Where a woken waiter may free the queue (a lock, a run loop), wake with the lock it waits with still held: the
// waiter goes on only once it has that lock again, and the waker touches nothing after letting it go.
class WaitQueue {
public:
    enum class Result { Woken, TimedOut };

    WaitQueue();
    ~WaitQueue();
    WaitQueue(const WaitQueue&) = delete;
    WaitQueue& operator=(const WaitQueue&) = delete;

    // Called with `lock` held; releases it while blocked and holds it again on return.
    template <class Lockable>
    Result wait(Lockable& lock, Time deadline = kForever);

    void wakeOne();
    void wakeAll();

    // The clock's own bookkeeping of a waiting thread and of a queue's waiters.
    struct Waiter;
    struct State;

private:
    Waiter* enqueue(Time deadline);
    Result block(Waiter* waiter);
    State* m_state;
};

template <class Lockable>
WaitQueue::Result WaitQueue::wait(Lockable& lock, Time deadline)
{
    Waiter* waiter = enqueue(deadline);
    lock.unlock();
    Result result = block(waiter);
    lock.lock();
    return result;
}

// Sleeps of the calling thread that only the clock ends.
void sleepUntil(Time deadline);
void sleepFor(Time delta);

// A busy wait that never blocks (it may run where blocking is forbidden, or with a lock held that others spin
// on). Real time: spins or naps on the monotonic clock. Virtual time: moves only the calling thread's own time
// forward, so that now() on this thread has advanced by `delta` while the machine's time stands, and yields the
// processor once in a while (a poll loop calls it thousands of times).
void spinFor(Time delta);

// On the real clock the machine's own threads (the clock's callouts, which play the hardware's time, the interrupt
// thread and the work loops) outrank programs' threads, as a kernel's do: a real-time policy at these priorities,
// above the middle of the range that a program's real-time thread takes. On the virtual clock, and where the
// system refuses the policy, they keep the ordinary one.
constexpr int kClockThreadPriority = 62;
constexpr int kInterruptThreadPriority = 61;
constexpr int kWorkLoopPriority = 60;
// Brings the calling machine thread's policy in line with the clock's mode; cheap when nothing changed, so that
// a thread calls it before each piece of work.
void followClockPriority(int priority);

// Marks the calling thread as a device's own, which plays the hardware's time beside the clock's callouts (an
// emulated bus master): on the real clock the interrupts it raises are handled on it, as on the clock's thread.
void markDeviceThread();
bool onDeviceThread();

// Marks the calling thread as running where it must not block (an interrupt filter, interrupts disabled). A
// platform wait started inside is reported on the machine log (kBlockingWaitReport) and then waits as usual.
class NonBlockingScope {
public:
    explicit NonBlockingScope(const char* context);
    ~NonBlockingScope();
    NonBlockingScope(const NonBlockingScope&) = delete;
    NonBlockingScope& operator=(const NonBlockingScope&) = delete;

private:
    const char* m_previous;
};
constexpr const char* kBlockingWaitReport = "Blocking wait in a context that must not block";

// The same marking without a scope (for interrupts disabled and enabled by separate calls): returns the
// previous context. Null leaves the non-blocking context.
const char* setNonBlockingContext(const char* context);
// Reports `call` on the machine log when the calling thread is in a non-blocking context.
void reportIfMustNotBlock(const char* call);
// How many platform waits the calling thread started in a non-blocking context so far (each one reported).
unsigned blockingWaitsReported();
// How many platform waits the calling thread started so far, in any context.
unsigned platformWaitsStarted();

}  // namespace Machine
