// CFRunLoop: per-thread loops that perform signalled sources and fire due timers, and wait on the machine clock.
#include "RunLoop.h"

#include "String.h"
#include "Time.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace CF {

namespace {

// Constant initialisation has these strings ready before any dynamic initialiser runs, so static
// objects elsewhere can use the public mode constants that point at them.
constinit CFStringObject s_defaultMode(kDefaultModeName.data());
constinit CFStringObject s_commonModes(kCommonModesName.data());

constexpr TypeClass kRunLoopClass{kRunLoopTypeId, deleteAs<CFRunLoopObject>, nullptr, nullptr, nullptr};

// Takes every source and timer out of a loop whose thread ends, with the sources' cancel callbacks.
void tearDown(CFRunLoopObject* loop)
{
    // Works in two steps, because leave takes the loop's mutex itself and would deadlock under it.
    // Members are first collected and retained under the mutex, then taken out one by one without
    // it. A source in the common set and two modes is collected three times; each entry has its
    // own retain, and the later passes find nothing left to remove.
    std::vector<CFRunLoopSourceObject*> sources;
    std::vector<CFRunLoopTimerObject*> timers;
    {
        std::lock_guard<std::mutex> lock(loop->mutex);
        auto collect = [&](CFRunLoopObject::Mode& mode) {
            for (auto* source : mode.sources)
                sources.push_back(retained(source));
            for (auto* timer : mode.timers)
                timers.push_back(retained(timer));
        };
        collect(loop->common);
        for (auto& [name, mode] : loop->modes)
            collect(mode);
    }
    for (auto* source : sources) {
        // Lives for one pass and goes at its end, so the references the modes held outlast
        // sourceLeft.
        ReleaseLater later;
        sourceLeft(source, loop, leave(loop, source, std::string(kAllModesName), later));
        CFRelease(source);
    }
    for (auto* timer : timers) {
        ReleaseLater later;
        // Must come before timerLeft, which forgets the loop only once no mode holds the timer.
        leave(loop, timer, std::string(kAllModesName), later);
        timerLeft(timer, loop);
        CFRelease(timer);
    }
}

bool isMainThread()
{
    // On Linux the first thread's kernel id equals the process id.
    return syscall(SYS_gettid) == getpid();
}

CFRunLoopObject* mainLoop()
{
    // The static's initialisation is thread-safe, so whichever thread asks first makes the loop,
    // and the main thread later finds the same one through currentLoop.
    static CFRunLoopObject* loop = [] {
        auto* made = new CFRunLoopObject;
        made->refs.store(kImmortal);
        return made;
    }();
    return loop;
}

// The thread's own loop, released (after its tear-down) when the thread ends.
struct ThreadLoop {
    CFRunLoopObject* loop = nullptr;
    ~ThreadLoop()
    {
        // The main loop is left out: other threads can get it from CFRunLoopGetMain at any time,
        // so it must outlive its thread.
        if (loop && loop != mainLoop()) {
            tearDown(loop);
            CFRelease(loop);
        }
    }
};
thread_local ThreadLoop t_loop;

CFRunLoopObject* currentLoop()
{
    // Made on first use, so a thread that never asks has no loop to tear down. t_loop keeps the
    // creation reference; callers only borrow the pointer.
    if (!t_loop.loop)
        t_loop.loop = isMainThread() ? mainLoop() : new CFRunLoopObject;
    return t_loop.loop;
}

// What a mode holds, read with the loop's mutex held. Invalid members count as gone.
CFRunLoopObject::Mode* findMode(CFRunLoopObject* loop, const std::string& name)
{
    // Uses find rather than the index operator, so that asking about an unknown name does not
    // create an empty mode.
    auto found = loop->modes.find(name);
    return found == loop->modes.end() ? nullptr : &found->second;
}

bool hasWork(CFRunLoopObject* loop, const std::string& name)
{
    auto* mode = findMode(loop, name);
    if (!mode)
        return false;
    // An invalidated member may still be listed. A mode holding only such members has no work, and
    // a run in it finishes instead of waiting for nothing.
    auto valid = [](auto* member) { return member->valid.load(); };
    return std::any_of(mode->sources.begin(), mode->sources.end(), valid) ||
           std::any_of(mode->timers.begin(), mode->timers.end(), valid);
}

bool anySignalled(CFRunLoopObject* loop, const std::string& name)
{
    auto* mode = findMode(loop, name);
    return mode && std::any_of(mode->sources.begin(), mode->sources.end(),
                               [](auto* source) { return source->valid.load() && source->signalled.load(); });
}

Machine::Time nextFireTime(CFRunLoopObject* loop, const std::string& name)
{
    Machine::Time next = Machine::kForever;
    if (auto* mode = findMode(loop, name)) {
        for (auto* timer : mode->timers) {
            // Taken while the loop's mutex is held. The order is loop first, then timer; code that
            // holds a timer's mutex must not ask for the loop's, or two threads could deadlock.
            std::lock_guard<std::mutex> lock(timer->mutex);
            if (timer->valid.load())
                next = std::min(next, timer->fireTime);
        }
    }
    return next;
}

// Fires every timer of the mode that is due now, earliest first.
void fireDueTimers(CFRunLoopObject* loop, const std::string& name)
{
    // Read once for the whole pass: a timer that becomes due during the callouts waits for the
    // next pass, so slow callouts cannot keep this one going forever.
    Machine::Time now = Machine::Clock::get().now();
    std::vector<std::pair<Machine::Time, CFRunLoopTimerObject*>> due;
    ReleaseLater later;
    {
        std::lock_guard<std::mutex> lock(loop->mutex);
        if (auto* mode = findMode(loop, name)) {
            for (auto* timer : mode->timers) {
                std::lock_guard<std::mutex> timerLock(timer->mutex);
                if (timer->valid.load() && timer->fireTime <= now) {
                    due.emplace_back(timer->fireTime, timer);
                    // A callout may remove or release any timer in the list. This reference keeps
                    // each one alive until the function returns, when the mutex is no longer held.
                    later.add(CFRetain(timer));
                }
            }
        }
    }
    // Timers due at the same time go by ascending order value, and equal ones keep the order in
    // which they joined the mode.
    std::stable_sort(due.begin(), due.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : a.second->order < b.second->order;
    });
    for (auto& [when, timer] : due) {
        {
            std::lock_guard<std::mutex> lock(timer->mutex);
            // Checked again because an earlier callout of this pass may have invalidated the timer
            // or moved its fire time.
            if (!timer->valid.load() || timer->fireTime > now)
                continue;
            // With a fire time of 100, an interval of 30 and now at 175, missed is 75 / 30 + 1 = 3
            // and the next fire time is 190: the first step of the old cadence after now.
            if (timer->intervalNanos) {
                // A timer that fell behind fires once, then keeps to its own cadence.
                Machine::Time missed = (now - timer->fireTime) / timer->intervalNanos + 1;
                // Divides the room left instead of multiplying first, so the test itself cannot
                // overflow. A timer whose next step would pass kForever is parked there.
                bool fits = missed <= (Machine::kForever - timer->fireTime) / timer->intervalNanos;
                timer->fireTime = fits ? timer->fireTime + missed * timer->intervalNanos : Machine::kForever;
            } else {
                // Set before the callout, so that a nested run started inside it does not find the
                // timer due and fire it again.
                timer->fireTime = Machine::kForever;
            }
        }
        // No mutex is held here, so the callout may add, remove or invalidate timers and run the
        // loop again.
        timer->callout(timer, timer->context.info);
        bool spent;
        {
            std::lock_guard<std::mutex> lock(timer->mutex);
            // A one-shot timer whose callout gave it a new fire time no longer stands at kForever,
            // and so is kept. A repeating timer is never spent, even when parked at kForever.
            spent = !timer->intervalNanos && timer->fireTime == Machine::kForever;
        }
        if (spent)
            CFRunLoopTimerInvalidate(timer);
    }
}

// Performs every signalled source of the mode, in order; true when one was performed.
bool performSignalledSources(CFRunLoopObject* loop, const std::string& name)
{
    std::vector<CFRunLoopSourceObject*> ready;
    ReleaseLater later;
    {
        std::lock_guard<std::mutex> lock(loop->mutex);
        if (auto* mode = findMode(loop, name)) {
            for (auto* source : mode->sources) {
                if (source->signalled.load()) {
                    ready.push_back(source);
                    later.add(CFRetain(source));
                }
            }
        }
    }
    std::stable_sort(ready.begin(), ready.end(), [](auto* a, auto* b) { return a->order < b->order; });
    bool performed = false;
    for (auto* source : ready) {
        // The flag is cleared before the callback runs, so a signal that arrives during it is kept
        // for the next pass. The exchange also lets just one taker perform a given signal, should
        // a nested run or another loop hold the same source.
        if (source->valid.load() && source->signalled.exchange(false)) {
            if (source->context.perform)
                source->context.perform(source->context.info);
            // Counts even without a perform callback, so a run that returns after a handled source
            // ends here too.
            performed = true;
        }
    }
    return performed;
}

CFRunLoopRunResult run(CFRunLoopObject* loop, const std::string& mode, Machine::Time deadline,
                       bool returnAfterSourceHandled)
{
    Machine::Clock::ThreadScope machineThread;
    std::unique_lock<std::mutex> lock(loop->mutex);
    // A mode that is unknown or has no valid member returns at once, before the run is recorded,
    // so there is nothing for a stop to reach.
    if (!hasWork(loop, mode))
        return kCFRunLoopRunFinished;
    // Kept as an index, not a reference: a nested run pushes onto the same vector and may move its
    // elements. Nested runs pop their own entry, so this index still names this run afterwards.
    const size_t depth = loop->runs.size();
    loop->runs.push_back({mode});
    CFRunLoopRunResult result;
    for (;;) {
        // Cleared before the pass, not after it, so a wake that comes during the callouts is still
        // seen before the wait below.
        loop->wakePending = false;
        lock.unlock();
        fireDueTimers(loop, mode);
        bool handled = performSignalledSources(loop, mode);
        lock.lock();
        Machine::Time now = Machine::Clock::get().now();
        // The order of these tests decides the result when several hold: a stop wins over a
        // handled source, that over the deadline, and that over an empty mode. They follow the
        // pass, so a deadline already gone still gets one round of timers and sources.
        if (loop->runs[depth].stopRequested) {
            result = kCFRunLoopRunStopped;
            break;
        }
        if (handled && returnAfterSourceHandled) {
            result = kCFRunLoopRunHandledSource;
            break;
        }
        if (now >= deadline) {
            result = kCFRunLoopRunTimedOut;
            break;
        }
        if (!hasWork(loop, mode)) {
            result = kCFRunLoopRunFinished;
            break;
        }
        // Asks about the sources too, since a source may be signalled without anyone waking the
        // loop.
        if (loop->wakePending || anySignalled(loop, mode))
            continue;
        Machine::Time wake = std::min(deadline, nextFireTime(loop, mode));
        // A timer may have come due while the callouts ran; it is fired by another pass instead of
        // a wait that is already over.
        if (wake <= now)
            continue;
        loop->waiting = true;
        // Whatever ends the wait, the loop goes round and looks at everything again, so an early
        // wake costs only an extra pass.
        loop->wakeups.wait(lock, wake);
        loop->waiting = false;
    }
    // Each break leaves with the mutex held, so the entry is removed under it.
    loop->runs.pop_back();
    return result;
}

}  // namespace

std::string modeName(CFStringRef mode, const char* function)
{
    auto* name = asString(mode, function);
    // A string that is really empty gives the same result as a failed check; callers refuse both.
    return name ? std::string(name->view()) : std::string();
}

ReleaseLater::~ReleaseLater()
{
    // The release callbacks run here, so the object must be declared outside the scope of any lock
    // on the loop.
    for (CFTypeRef object : m_objects)
        CFRelease(object);
}

}  // namespace CF

const CFStringRef kCFRunLoopDefaultMode = &CF::s_defaultMode;
const CFStringRef kCFRunLoopCommonModes = &CF::s_commonModes;

// The default mode is common from the start, so a member added to the common modes of a fresh loop
// joins it at once.
CFRunLoopObject::CFRunLoopObject() : Object(&CF::kRunLoopClass), commonModes{std::string(CF::kDefaultModeName)} {}

void CFRunLoopObject::wakeUp()
{
    // The flag changes under the mutex that run holds between its last test and its wait, so the
    // wake cannot fall unnoticed between the two.
    std::lock_guard<std::mutex> lock(mutex);
    wakePending = true;
    wakeups.wakeAll();
}

CFTypeID CFRunLoopGetTypeID(void)
{
    return CF::kRunLoopTypeId;
}

CFRunLoopRef CFRunLoopGetCurrent(void)
{
    return CF::currentLoop();
}

CFRunLoopRef CFRunLoopGetMain(void)
{
    return CF::mainLoop();
}

CFStringRef CFRunLoopCopyCurrentMode(CFRunLoopRef loop)
{
    auto* object = CF::as<CFRunLoopObject>(loop, "CFRunLoopCopyCurrentMode");
    if (!object)
        return nullptr;
    std::lock_guard<std::mutex> lock(object->mutex);
    // Names the mode of the innermost run, as a string the caller must release; null when the loop
    // is not running.
    return object->runs.empty() ? nullptr : CF::makeString(object->runs.back().mode);
}

void CFRunLoopAddCommonMode(CFRunLoopRef loop, CFStringRef mode)
{
    auto* object = CF::as<CFRunLoopObject>(loop, "CFRunLoopAddCommonMode");
    std::string name = CF::modeName(mode, "CFRunLoopAddCommonMode");
    // The common name stands for a set of modes, so it cannot be a member of that set.
    if (!object || name.empty() || name == CF::kCommonModesName)
        return;
    std::vector<CFRunLoopSourceObject*> sources;
    std::vector<CFRunLoopTimerObject*> timers;
    {
        std::lock_guard<std::mutex> lock(object->mutex);
        // A mode that is already common ends here, since its members joined earlier.
        if (!object->commonModes.insert(name).second)
            return;
        sources = object->common.sources;
        timers = object->common.timers;
        // The copied lists hold bare pointers. Retaining them under the mutex keeps them valid
        // when another thread removes a member before the loops below reach it.
        for (auto* source : sources)
            retained(source);
        for (auto* timer : timers)
            retained(timer);
    }
    for (auto* source : sources) {
        // Runs without the mutex, which join takes itself. For a source that was already in this
        // mode, join returns an empty list.
        CF::sourceJoined(source, object, CF::join(object, source, name));
        CFRelease(source);
    }
    for (auto* timer : timers) {
        CF::join(object, timer, name);
        CFRelease(timer);
    }
    object->wakeUp();
}

void CFRunLoopRun(void)
{
    CF::run(CF::currentLoop(), std::string(CF::kDefaultModeName), Machine::kForever, false);
}

CFRunLoopRunResult CFRunLoopRunInMode(CFStringRef mode, CFTimeInterval seconds, Boolean returnAfterSourceHandled)
{
    std::string name = CF::modeName(mode, "CFRunLoopRunInMode");
    // Only one real mode can be run, so the common name is turned away as if it had no work.
    if (name.empty() || name == CF::kCommonModesName)
        return kCFRunLoopRunFinished;
    return CF::run(CF::currentLoop(), name, CF::deadlineAfter(seconds), returnAfterSourceHandled);
}

void CFRunLoopStop(CFRunLoopRef loop)
{
    auto* object = CF::as<CFRunLoopObject>(loop, "CFRunLoopStop");
    if (!object)
        return;
    // The loop's thread may end and release the loop once it runs on; holding the mutex until the wake is done
    // keeps the loop alive for the whole call.
    std::lock_guard<std::mutex> lock(object->mutex);
    // A stop with no run in progress is dropped, not saved for the next run.
    if (object->runs.empty())
        return;
    object->runs.back().stopRequested = true;
    object->wakePending = true;
    object->wakeups.wakeAll();
}

void CFRunLoopWakeUp(CFRunLoopRef loop)
{
    if (auto* object = CF::as<CFRunLoopObject>(loop, "CFRunLoopWakeUp"))
        object->wakeUp();
}

Boolean CFRunLoopIsWaiting(CFRunLoopRef loop)
{
    auto* object = CF::as<CFRunLoopObject>(loop, "CFRunLoopIsWaiting");
    if (!object)
        return false;
    std::lock_guard<std::mutex> lock(object->mutex);
    return object->waiting;
}

void CFRunLoopAddSource(CFRunLoopRef loop, CFRunLoopSourceRef source, CFStringRef mode)
{
    auto* object = CF::as<CFRunLoopObject>(loop, "CFRunLoopAddSource");
    auto* member = CF::as<CFRunLoopSourceObject>(source, "CFRunLoopAddSource");
    std::string name = CF::modeName(mode, "CFRunLoopAddSource");
    if (!object || !member || name.empty() || !member->valid.load())
        return;
    // Only newly joined modes are passed on. On a fresh loop, adding to the common modes gives the
    // default mode's name; adding the same source again gives an empty list.
    CF::sourceJoined(member, object, CF::join(object, member, name));
    object->wakeUp();  // it may be signalled already
}

void CFRunLoopRemoveSource(CFRunLoopRef loop, CFRunLoopSourceRef source, CFStringRef mode)
{
    auto* object = CF::as<CFRunLoopObject>(loop, "CFRunLoopRemoveSource");
    auto* member = CF::as<CFRunLoopSourceObject>(source, "CFRunLoopRemoveSource");
    std::string name = CF::modeName(mode, "CFRunLoopRemoveSource");
    // Unlike adding, this does not ask whether the source is valid, so an invalidated one can
    // still be taken out.
    if (!object || !member || name.empty())
        return;
    CF::ReleaseLater later;
    CF::sourceLeft(member, object, CF::leave(object, member, name, later));
}

Boolean CFRunLoopContainsSource(CFRunLoopRef loop, CFRunLoopSourceRef source, CFStringRef mode)
{
    auto* object = CF::as<CFRunLoopObject>(loop, "CFRunLoopContainsSource");
    std::string name = CF::modeName(mode, "CFRunLoopContainsSource");
    if (!object || name.empty())
        return false;
    std::lock_guard<std::mutex> lock(object->mutex);
    // For the common name it looks at the common set itself: a source added to each common mode by
    // its own name is not found there.
    auto* members = name == CF::kCommonModesName ? &object->common : CF::findMode(object, name);
    return members && std::count(members->sources.begin(), members->sources.end(), source);
}

void CFRunLoopAddTimer(CFRunLoopRef loop, CFRunLoopTimerRef timer, CFStringRef mode)
{
    auto* object = CF::as<CFRunLoopObject>(loop, "CFRunLoopAddTimer");
    auto* member = CF::as<CFRunLoopTimerObject>(timer, "CFRunLoopAddTimer");
    std::string name = CF::modeName(mode, "CFRunLoopAddTimer");
    if (!object || !member || name.empty())
        return;
    {
        std::lock_guard<std::mutex> lock(member->mutex);
        if (!member->valid.load())
            return;
        // A timer serves one loop at a time, but may join further modes of that same loop.
        if (member->loop && member->loop != object) {
            CF::report("CFRunLoopAddTimer", "timer already belongs to another run loop");
            return;
        }
        member->loop = object;
    }
    // The timer's mutex is already released here, because join takes the loop's, and elsewhere the
    // loop's mutex comes first.
    CF::join(object, member, name);
    object->wakeUp();  // it may be due before the loop's current wait ends
}

void CFRunLoopRemoveTimer(CFRunLoopRef loop, CFRunLoopTimerRef timer, CFStringRef mode)
{
    auto* object = CF::as<CFRunLoopObject>(loop, "CFRunLoopRemoveTimer");
    auto* member = CF::as<CFRunLoopTimerObject>(timer, "CFRunLoopRemoveTimer");
    std::string name = CF::modeName(mode, "CFRunLoopRemoveTimer");
    if (!object || !member || name.empty())
        return;
    CF::ReleaseLater later;
    // A timer that stays in another mode of this loop still belongs to it, and cannot yet be added
    // to a different one.
    CF::leave(object, member, name, later);
    CF::timerLeft(member, object);
}

Boolean CFRunLoopContainsTimer(CFRunLoopRef loop, CFRunLoopTimerRef timer, CFStringRef mode)
{
    auto* object = CF::as<CFRunLoopObject>(loop, "CFRunLoopContainsTimer");
    std::string name = CF::modeName(mode, "CFRunLoopContainsTimer");
    if (!object || name.empty())
        return false;
    std::lock_guard<std::mutex> lock(object->mutex);
    auto* members = name == CF::kCommonModesName ? &object->common : CF::findMode(object, name);
    return members && std::count(members->timers.begin(), members->timers.end(), timer);
}
