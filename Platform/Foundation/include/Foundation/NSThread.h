// Threads of the machine: each counts as running for the clock from its creation, has its own run loop and
// autorelease pool, and may be given a priority from 0.0 to 1.0.
#pragma once

#include <Foundation/NSObject.h>

#include <Machine/Clock.h>

#include <functional>
#include <mutex>

class NSDate;
class NSRunLoop;

class NSThread : public NSObject {
public:
    // A thread that runs `body` (or, for a subclass, its main()) once started.
    explicit NSThread(std::function<void()> body = nullptr);
    ~NSThread() override;

    static void detachNewThreadSelector(std::function<void()> body);
    static NSThread* currentThread();
    static NSThread* mainThread();
    static bool isMainThread();
    // Waits on the machine clock.
    static void sleepForTimeInterval(double seconds);
    static void sleepUntilDate(const NSDate* date);

    // Starts the thread once; it keeps itself alive until its body returns.
    void start();
    virtual void main();
    // Asks the body to end: it tests isCancelled.
    void cancel();
    bool isCancelled() const;
    bool isExecuting() const;
    bool isFinished() const;
    // Waits until the body returned (at once for a thread never started or the calling thread itself).
    void join();

    // 0.0 (lowest) to 1.0 (highest), 0.5 by default. On the real clock, above 0.5 maps to the real-time
    // round-robin policy in the lower half of its range and below to a nice level; where the system refuses,
    // the thread keeps its policy and the value is only remembered. On the virtual clock it is only remembered.
    double threadPriority() const;
    bool setThreadPriority(double priority);

    NSString* name() const;
    void setName(NSString* name);

    // The thread's run loop once it started (the caller's own for the current thread); nil before or after.
    NSRunLoop* runLoop() const;

private:
    friend class NSThreadRegistry;
    enum class State { New, Executing, Finished };
    void runBody(Machine::Clock::ThreadTicket& ticket);
    void applyPriority();
    std::function<void()> m_body;
    mutable std::mutex m_mutex;
    Machine::WaitQueue m_finished;
    State m_state = State::New;
    std::atomic<bool> m_cancelled{false};
    double m_priority = 0.5;
    long m_tid = 0;
    NSRef<NSString> m_name;
    NSRef<NSRunLoop> m_runLoop;
};
