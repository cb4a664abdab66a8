// Interrupt lines of providers: registration, masking, and handlers run on the interrupt thread or, on the real
// clock, on the thread that raised them.
#include "IOServicePrivate.h"

#include <IOKit/IOWorkLoop.h>

#include <optional>
#include <utility>

IOReturn IOService::setInterruptLines(const int* types, int count)
{
    if (count < 0 || (count > 0 && !types))
        return kIOReturnBadArgument;
    IOServicePrivate& state = priv();
    std::lock_guard<std::mutex> guard(state.interruptLock);
    state.lines.assign(size_t(count), {});
    for (int i = 0; i < count; ++i)
        state.lines[size_t(i)].type = types[i];
    return kIOReturnSuccess;
}

namespace {

using Line = IOServicePrivate::InterruptLine;

thread_local bool t_inHandler = false;

Line* lineOf(IOServicePrivate& state, int source)
{
    return source >= 0 && size_t(source) < state.lines.size() ? &state.lines[size_t(source)] : nullptr;
}

bool due(const Line& line)
{
    return line.pending && line.enabled && line.registered;
}

// With the interrupt lock: hands a pending, enabled interrupt to the interrupt thread once.
void scheduleLocked(IOService* service, Line& line, int source)
{
    WorkerThread* worker = Kernel::interruptThread();
    if (!worker || line.queued || !due(line))
        return;
    line.queued = true;
    service->retain();
    worker->post([service, source] {
        IOServiceKernel::deliverInterrupt(service, source);
        service->release();
    });
}

// A work loop that a handler run on this thread signals runs its pass here once the delivery is over (the lock let
// go), on the real clock; never from inside a handler, which must not block.
void takePassesHere(std::optional<IOWorkLoop::PassesHere>& passes)
{
    if (!t_inHandler && !Machine::Clock::get().isVirtual())
        passes.emplace();
}

// With the interrupt lock: runs the handler of a pending interrupt on the calling thread, the lock let go
// meanwhile; false when none is due or the handler runs on another thread now.
bool runHandlerLocked(IOService* service, Line& line, int source, std::unique_lock<std::mutex>& guard)
{
    if (!due(line) || line.running)
        return false;
    line.pending = false;
    line.running = true;
    IOInterruptAction handler = line.handler;
    OSObject* target = line.target;
    void* refCon = line.refCon;
    guard.unlock();
    const unsigned blockedBefore = Machine::blockingWaitsReported();
    {
        Machine::NonBlockingScope scope("primary interrupt");
        const bool outer = std::exchange(t_inHandler, true);
        handler(target, refCon, service, source);
        t_inHandler = outer;
    }
    const bool blocked = Machine::blockingWaitsReported() != blockedBefore;
    guard.lock();
    line.blocked = line.blocked || blocked;
    line.running = false;
    IOServiceKernel::priv(service).handlerDone.wakeAll();
    return true;
}

// On the real clock the threads that play the box's time (the clock's, which raises most interrupts, and a
// device's own, which raises the ends of its bus-master moves) run the handler themselves: the interrupt thread's
// hop costs every interrupt two thread switches more. Never on the virtual clock, where a handler that blocked
// there would hold machine time still for good; and a line whose handler once blocked (which held the clock's
// callouts back meanwhile) goes to the interrupt thread from then on.
bool runsHere(const Line& line)
{
    const Machine::Clock& clock = Machine::Clock::get();
    return !line.blocked && !line.queued && (clock.onCalloutThread() || Machine::onDeviceThread()) &&
           !clock.isVirtual();
}

// With the interrupt lock: the handler runs here or on the interrupt thread, and again for a raise that came
// while it ran.
void deliverLocked(IOService* service, Line& line, int source, std::unique_lock<std::mutex>& guard)
{
    while (runsHere(line) && runHandlerLocked(service, line, source, guard)) {
    }
    scheduleLocked(service, line, source);
}

// A handler that runs now finishes first, unless the caller is a handler.
void waitForHandlerLocked(IOServicePrivate& state, Line& line, std::unique_lock<std::mutex>& guard)
{
    if (t_inHandler)
        return;
    while (line.running)
        state.handlerDone.wait(guard);
}

// Runs `action(line, guard)` under the interrupt lock for a source the provider has; kIOReturnNoInterrupt for
// any other.
template <class Action>
IOReturn withLine(IOServicePrivate& state, int source, Action action)
{
    std::unique_lock<std::mutex> guard(state.interruptLock);
    Line* line = lineOf(state, source);
    if (!line)
        return kIOReturnNoInterrupt;
    return action(*line, guard);
}

}  // namespace

IOReturn IOService::registerInterrupt(int source, OSObject* target, IOInterruptAction handler, void* refCon)
{
    return withLine(priv(), source, [&](Line& line, std::unique_lock<std::mutex>&) {
        if (!handler)
            return kIOReturnBadArgument;
        if (line.registered)
            return kIOReturnNoResources;
        line.target = target;
        line.handler = handler;
        line.refCon = refCon;
        line.registered = true;
        line.enabled = false;
        return kIOReturnSuccess;
    });
}

IOReturn IOService::unregisterInterrupt(int source)
{
    IOServicePrivate& state = priv();
    return withLine(state, source, [&](Line& line, std::unique_lock<std::mutex>& guard) {
        line.enabled = false;
        waitForHandlerLocked(state, line, guard);
        line.registered = false;
        line.handler = nullptr;
        line.target = nullptr;
        line.pending = false;
        return kIOReturnSuccess;
    });
}

IOReturn IOService::getInterruptType(int source, int* interruptType)
{
    return withLine(priv(), source, [&](Line& line, std::unique_lock<std::mutex>&) {
        if (interruptType)
            *interruptType = line.type;
        return kIOReturnSuccess;
    });
}

IOReturn IOService::enableInterrupt(int source)
{
    return withLine(priv(), source, [&](Line& line, std::unique_lock<std::mutex>&) {
        if (!line.registered)
            return kIOReturnNotReady;
        line.enabled = true;
        scheduleLocked(this, line, source);
        return kIOReturnSuccess;
    });
}

IOReturn IOService::disableInterrupt(int source)
{
    IOServicePrivate& state = priv();
    return withLine(state, source, [&](Line& line, std::unique_lock<std::mutex>& guard) {
        line.enabled = false;
        waitForHandlerLocked(state, line, guard);
        return kIOReturnSuccess;
    });
}

IOReturn IOService::causeInterrupt(int source)
{
    std::optional<IOWorkLoop::PassesHere> passes;
    takePassesHere(passes);
    return withLine(priv(), source, [&](Line& line, std::unique_lock<std::mutex>& guard) {
        if (!Kernel::interruptThread())
            return kIOReturnNotReady;
        line.pending = true;
        deliverLocked(this, line, source, guard);
        return kIOReturnSuccess;
    });
}

void IOServiceKernel::deliverInterrupt(IOService* service, int source)
{
    std::optional<IOWorkLoop::PassesHere> passes;
    takePassesHere(passes);
    IOServicePrivate& state = priv(service);
    std::unique_lock<std::mutex> guard(state.interruptLock);
    Line* line = lineOf(state, source);
    if (!line)
        return;
    line->queued = false;
    if (runHandlerLocked(service, *line, source, guard))
        scheduleLocked(service, *line, source);  // a raise that came while the handler ran
}
