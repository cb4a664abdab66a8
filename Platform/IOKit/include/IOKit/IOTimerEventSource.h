// A one-shot timer whose action runs on the work loop; arming it again replaces the pending timeout.
#pragma once

#include <IOKit/IOEventSource.h>

#include <Machine/Clock.h>

class IOTimerEventSource : public IOEventSource {
    OSDeclareDefaultStructors(IOTimerEventSource);

public:
    typedef void (*Action)(OSObject* owner, IOTimerEventSource* sender);

    static IOTimerEventSource* timerEventSource(OSObject* owner, Action action = nullptr);
    virtual bool init(OSObject* owner, Action action = nullptr);

    // Arms the timer `interval` from now, replacing a pending timeout.
    virtual IOReturn setTimeoutTicks(UInt32 ticks);
    virtual IOReturn setTimeoutMS(UInt32 ms);
    virtual IOReturn setTimeoutUS(UInt32 us);
    virtual IOReturn setTimeout(UInt32 interval, UInt32 scaleFactor = kNanosecondScale);
    virtual IOReturn setTimeout(AbsoluteTime interval);
    // Arms the timer for an absolute time, replacing a pending timeout.
    virtual IOReturn wakeAtTimeMS(UInt32 ms);
    virtual IOReturn wakeAtTimeUS(UInt32 us);
    virtual IOReturn wakeAtTime(AbsoluteTime abstime);
    // Drops the pending timeout, also one that fired but whose action has not run yet.
    virtual void cancelTimeout();

    // Disabling cancels the pending timeout.
    void disable() override;
    void setWorkLoop(IOWorkLoop* workLoop) override;
    bool checkForWork() override;

protected:
    void free() override;

private:
    uint64_t newGeneration();
    void fired(uint64_t generation);

    std::mutex m_armLock;                // serialises arming and cancelling; guards the callout
    Machine::Clock::CalloutId m_callout;
    std::mutex m_timerLock;              // guards the generations; the clock's callout takes it too
    uint64_t m_generation;               // each arm or cancel starts a new one
    uint64_t m_firedGeneration;
};
