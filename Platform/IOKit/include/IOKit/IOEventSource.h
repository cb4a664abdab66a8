// The base of work-loop event sources: an owner, an action, enabled or not, and the loop it belongs to.
#pragma once

#include <IOKit/IOLib.h>
#include <libkern/c++/OSObject.h>

#include <atomic>
#include <mutex>

class IOWorkLoop;

class IOEventSource : public OSObject {
    OSDeclareAbstractStructors(IOEventSource);

public:
    typedef void (*Action)(OSObject* owner, ...);

    virtual bool init(OSObject* owner, Action action = nullptr);

    virtual void enable();
    virtual void disable();
    bool isEnabled() const { return m_enabled.load(); }

    OSObject* getOwner() const { return m_owner; }
    Action getAction() const { return m_action; }
    virtual void setAction(Action action) { m_action = action; }

    IOWorkLoop* getWorkLoop() const { return m_workLoop; }
    // Called by the loop (with its gate closed) when the source is added (loop) or removed (null).
    virtual void setWorkLoop(IOWorkLoop* workLoop);

    // Runs on the loop thread with the gate closed: does the pending work, true when more remains.
    virtual bool checkForWork();

    bool onThread() const;
    void closeGate();
    void openGate();
    bool tryCloseGate();

protected:
    // The action under its subclass's own type (stored under the base type; the round trip is exact).
    template <class To>
    To actionAs() const
    {
        return reinterpret_cast<To>(reinterpret_cast<void (*)()>(m_action));
    }
    template <class From>
    static Action asAction(From action)
    {
        return reinterpret_cast<Action>(reinterpret_cast<void (*)()>(action));
    }

    // Wakes the loop thread to call checkForWork (from any thread, also after removal: then nothing).
    void signalWorkAvailable();

    OSObject* m_owner;
    Action m_action;
    std::atomic<bool> m_enabled;

private:
    IOWorkLoop* m_workLoop;
    std::mutex m_signalLock;  // orders signals against removal from the loop
};
