// Power management: power states registered by drivers, changes run on the kernel's service thread.
#include "IOServicePrivate.h"

#include <algorithm>

// Keeps a table of power states for a service and moves between them through its controlling
// driver. registerPowerDriver must come first; changePowerStateTo then checks the request and
// hands it to the service thread, where changePowerState calls the driver and, if asked to, waits
// for acknowledgeSetPowerState. pmLock guards the shared state but is not held during the driver's
// call. PMstop bars new changes and waits on the same queue for a running one.
void IOService::PMinit()
{
    IOServicePrivate& state = priv();
    std::lock_guard<std::mutex> guard(state.pmLock);
    state.pmStopped = false;
}

void IOService::joinPMtree(IOService* driver)
{
    if (driver)
        Kernel::pmJoin(driver);
}

IOReturn IOService::registerPowerDriver(IOService* controllingDriver, IOPMPowerState* powerStates,
                                        unsigned long numberOfStates)
{
    if (!controllingDriver || !powerStates || numberOfStates == 0)
        return kIOReturnBadArgument;
    IOServicePrivate& state = priv();
    {
        std::lock_guard<std::mutex> guard(state.pmLock);
        state.controllingDriver = controllingDriver;
        // The table is copied, so the caller's array need not outlive the call.
        state.powerStates.assign(powerStates, powerStates + numberOfStates);
        state.powerState = numberOfStates - 1;  // a started driver is taken to be fully on
        state.pmRegistered = true;
        state.pmStopped = false;
    }
    Kernel::pmJoin(this);
    return IOPMNoErr;
}

void IOService::PMstop()
{
    IOServicePrivate& state = priv();
    {
        std::unique_lock<std::mutex> guard(state.pmLock);
        // Set before waiting, because the wait lets go of pmLock and a new change could otherwise
        // begin in that gap.
        state.pmStopped = true;
        // A change running on another thread finishes before the driver goes on stopping.
        WorkerThread* worker = Kernel::serviceThread();
        // On the service thread itself the wait is skipped: the running change is further up the
        // same stack and could not finish while this call blocked it.
        while (state.pmChanging && !(worker && worker->onThread()))
            state.pmChanged.wait(guard);
        state.controllingDriver = nullptr;
    }
    Kernel::pmLeave(this);
}

IOReturn IOService::setPowerState(unsigned long, IOService*)
{
    return kIOPMAckImplied;
}

IOReturn IOService::changePowerStateTo(unsigned long ordinal)
{
    IOServicePrivate& state = priv();
    {
        std::lock_guard<std::mutex> guard(state.pmLock);
        if (!state.pmRegistered || state.pmStopped)
            return kIOReturnNotReady;
        if (ordinal >= state.powerStates.size())
            return kIOReturnBadArgument;
    }
    // Keeps the service alive until the queued change has run; the closure releases it.
    retain();
    Kernel::runService(false, [this, ordinal] {
        IOServiceKernel::changePowerState(this, ordinal);
        release();
    });
    return IOPMNoErr;
}

IOReturn IOService::acknowledgeSetPowerState()
{
    IOServicePrivate& state = priv();
    {
        std::lock_guard<std::mutex> guard(state.pmLock);
        state.pmAcknowledged = true;
    }
    state.pmChanged.wakeAll();
    return IOPMNoErr;
}

unsigned long IOService::getPowerState() const
{
    IOServicePrivate& state = priv();
    std::lock_guard<std::mutex> guard(state.pmLock);
    return state.powerState;
}

// setPowerState answers kIOPMAckImplied when done, or the longest time in microseconds it may still take,
// acknowledging later; a late acknowledgement is logged and the change counts as done.
void IOServiceKernel::changePowerState(IOService* service, unsigned long ordinal)
{
    IOServicePrivate& state = priv(service);
    IOService* driver;
    {
        std::lock_guard<std::mutex> guard(state.pmLock);
        // Tested again because the service may have stopped or changed state since the request was
        // queued. Asking for the current state ends here without a call to the driver.
        if (!state.pmRegistered || state.pmStopped || !state.controllingDriver || ordinal == state.powerState ||
            ordinal >= state.powerStates.size())
            return;
        driver = state.controllingDriver;
        driver->retain();
        state.pmChanging = true;
        // Cleared before the driver is called, as it may acknowledge from another thread before
        // setPowerState returns; clearing it later would lose that.
        state.pmAcknowledged = false;
    }
    IOReturn answer = driver->setPowerState(ordinal, service);
    {
        std::unique_lock<std::mutex> guard(state.pmLock);
        if (answer > 0) {
            // An answer of 500 microseconds sets the deadline 500,000 nanoseconds from now.
            Machine::Time deadline = Machine::Clock::get().now() + Machine::Time(answer) * Machine::kNanosPerMicro;
            while (!state.pmAcknowledged) {
                if (state.pmChanged.wait(guard, deadline) == Machine::WaitQueue::Result::TimedOut) {
                    // The acknowledgement can arrive just as the wait times out, so the flag
                    // decides, not the timeout.
                    if (!state.pmAcknowledged)
                        IOLog("%s: setPowerState(%lu) was not acknowledged in time\n", service->getName(), ordinal);
                    break;
                }
            }
        }
        state.powerState = ordinal;
        state.pmChanging = false;
    }
    state.pmChanged.wakeAll();
    driver->release();
}
