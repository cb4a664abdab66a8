// Kernel locks over the machine's sleeping mutex and event sleeps; spin locks and interrupt masking.
#include <IOKit/IOLib.h>

#include "SleepChannel.h"

#include <Machine/Mutex.h>

#include <thread>

// Builds the kernel's lock calls from a sleeping mutex, an atomic flag, and a mutex with counters.
// A thread that sleeps on an event gives the lock's channel an object that can drop and retake the
// lock: a plain lock passes itself, a recursive one passes a RecursiveRelease that also keeps the
// nesting depth. The caller must hold the lock when it goes to sleep, and a wakeup must name the
// same lock and event. Spin locks can be paired with a per-thread interrupt flag, which also marks
// the thread as one that must not block.
struct _IOLock final : SleepChannel::Releasable {
    Machine::Mutex mutex;
    SleepChannel channel;
    void release() override { mutex.unlock(); }
    void reacquire() override { mutex.lock(); }
};

struct _IOSimpleLock {
    std::atomic_flag held = ATOMIC_FLAG_INIT;
};

struct _IORWLock {
    std::mutex guard;
    int readers = 0;
    bool writer = false;
    // Writers blocked in IORWLockWrite. While this is above zero, new readers wait as well.
    int writersWaiting = 0;
    Machine::WaitQueue changed;
};

struct _IORecursiveLock {
    Machine::Mutex mutex;
    // Atomic because IORecursiveLockHaveLock reads it without holding the mutex. A default id
    // means that no thread owns the lock.
    std::atomic<std::thread::id> owner{};
    int count = 0;  // owner only
    SleepChannel channel;
};

namespace {

thread_local bool t_interruptsEnabled = true;
thread_local const char* t_contextBeforeDisable = nullptr;

Machine::Time deadlineOf(AbsoluteTime deadline)
{
    // A deadline of zero means none, which is how IORecursiveLockSleep asks for an endless sleep.
    return deadline == 0 ? Machine::kForever : deadline;
}

// Releases every level the caller holds for the length of a sleep.
struct RecursiveRelease : SleepChannel::Releasable {
    explicit RecursiveRelease(IORecursiveLock* l) : lock(l) {}
    void release() override
    {
        // Depth and owner are saved and cleared while the mutex is still held; after the unlock
        // they belong to the next owner.
        levels = lock->count;
        lock->count = 0;
        lock->owner = std::thread::id();
        lock->mutex.unlock();
    }
    void reacquire() override
    {
        // The mutex comes first, since owner and count may be written only by the thread that
        // holds it.
        lock->mutex.lock();
        lock->owner = std::this_thread::get_id();
        lock->count = levels;
    }
    IORecursiveLock* lock;
    int levels = 0;
};

}  // namespace

IOLock* IOLockAlloc()
{
    return new IOLock;
}

void IOLockFree(IOLock* lock)
{
    delete lock;
}

void IOLockLock(IOLock* lock)
{
    Machine::reportIfMustNotBlock("IOLockLock");
    lock->mutex.lock();
}

bool IOLockTryLock(IOLock* lock)
{
    return lock->mutex.try_lock();
}

void IOLockUnlock(IOLock* lock)
{
    lock->mutex.unlock();
}

int IOLockSleep(IOLock* lock, void* event, UInt32 interType)
{
    return lock->channel.sleep(*lock, event, Machine::kForever, int(interType));
}

int IOLockSleepDeadline(IOLock* lock, void* event, AbsoluteTime deadline, UInt32 interType)
{
    return lock->channel.sleep(*lock, event, deadlineOf(deadline), int(interType));
}

void IOLockWakeup(IOLock* lock, void* event, bool oneThread)
{
    lock->channel.wakeup(event, oneThread);
}

IOSimpleLock* IOSimpleLockAlloc()
{
    return new IOSimpleLock;
}

void IOSimpleLockFree(IOSimpleLock* lock)
{
    delete lock;
}

void IOSimpleLockInit(IOSimpleLock* lock)
{
    lock->held.clear();
}

void IOSimpleLockLock(IOSimpleLock* lock)
{
    // The acquire here pairs with the release in IOSimpleLockUnlock, so the new holder sees what
    // the last one wrote.
    while (lock->held.test_and_set(std::memory_order_acquire))
        std::this_thread::yield();
}

bool IOSimpleLockTryLock(IOSimpleLock* lock)
{
    return !lock->held.test_and_set(std::memory_order_acquire);
}

void IOSimpleLockUnlock(IOSimpleLock* lock)
{
    lock->held.clear(std::memory_order_release);
}

IOInterruptState IOSimpleLockLockDisableInterrupt(IOSimpleLock* lock)
{
    // Interrupts go off before the lock is taken and come back only after it is dropped, so they
    // stay off for the whole hold. The returned state lets pairs nest: an inner pair gets false
    // and leaves them off.
    bool was = ml_set_interrupts_enabled(false);
    IOSimpleLockLock(lock);
    return was;
}

void IOSimpleLockUnlockEnableInterrupt(IOSimpleLock* lock, IOInterruptState state)
{
    IOSimpleLockUnlock(lock);
    ml_set_interrupts_enabled(state != 0);
}

bool ml_set_interrupts_enabled(bool enable)
{
    bool was = t_interruptsEnabled;
    // Only a real change touches the context. Saving it again on a second disable would overwrite
    // the caller's own context with the "interrupts disabled" one.
    if (was && !enable)
        t_contextBeforeDisable = Machine::setNonBlockingContext("interrupts disabled");
    else if (!was && enable)
        Machine::setNonBlockingContext(t_contextBeforeDisable);
    t_interruptsEnabled = enable;
    return was;
}

bool ml_get_interrupts_enabled()
{
    return t_interruptsEnabled;
}

IORWLock* IORWLockAlloc()
{
    return new IORWLock;
}

void IORWLockFree(IORWLock* lock)
{
    delete lock;
}

// Writers go first once they wait, so a stream of readers cannot starve them.
void IORWLockRead(IORWLock* lock)
{
    std::unique_lock<std::mutex> guard(lock->guard);
    // A thread that already reads must not call this again: with a writer waiting, the second call
    // would wait for the writer, and the writer for the first read.
    while (lock->writer || lock->writersWaiting > 0)
        lock->changed.wait(guard);
    ++lock->readers;
}

void IORWLockWrite(IORWLock* lock)
{
    std::unique_lock<std::mutex> guard(lock->guard);
    // Counted before the wait, so that new readers hold back while the present ones finish.
    ++lock->writersWaiting;
    while (lock->writer || lock->readers > 0)
        lock->changed.wait(guard);
    --lock->writersWaiting;
    lock->writer = true;
}

void IORWLockUnlock(IORWLock* lock)
{
    std::lock_guard<std::mutex> guard(lock->guard);
    // Readers and a writer never hold the lock together, so the flag tells which kind of hold ends
    // here.
    if (lock->writer)
        lock->writer = false;
    else if (lock->readers > 0)
        --lock->readers;
    // Readers and writers wait on one queue, so all wake and each checks its own condition again.
    lock->changed.wakeAll();
}

IORecursiveLock* IORecursiveLockAlloc()
{
    return new IORecursiveLock;
}

void IORecursiveLockFree(IORecursiveLock* lock)
{
    delete lock;
}

void IORecursiveLockLock(IORecursiveLock* lock)
{
    if (IORecursiveLockHaveLock(lock)) {
        ++lock->count;
        return;
    }
    Machine::reportIfMustNotBlock("IORecursiveLockLock");
    lock->mutex.lock();
    lock->owner = std::this_thread::get_id();
    lock->count = 1;
}

bool IORecursiveLockTryLock(IORecursiveLock* lock)
{
    if (IORecursiveLockHaveLock(lock)) {
        ++lock->count;
        return true;
    }
    if (!lock->mutex.try_lock())
        return false;
    lock->owner = std::this_thread::get_id();
    lock->count = 1;
    return true;
}

void IORecursiveLockUnlock(IORecursiveLock* lock)
{
    if (!IORecursiveLockHaveLock(lock)) {
        IOLog("IORecursiveLockUnlock - the calling thread does not hold the lock\n");
        return;
    }
    // Only the outermost unlock frees the mutex, and the owner is cleared first, while the mutex
    // still protects it.
    if (--lock->count == 0) {
        lock->owner = std::thread::id();
        lock->mutex.unlock();
    }
}

// The answer is stable for the caller, because only the calling thread ever stores its own id as
// the owner.
bool IORecursiveLockHaveLock(const IORecursiveLock* lock)
{
    return lock->owner.load() == std::this_thread::get_id();
}

int IORecursiveLockSleep(IORecursiveLock* lock, void* event, UInt32 interType)
{
    return IORecursiveLockSleepDeadline(lock, event, 0, interType);
}

int IORecursiveLockSleepDeadline(IORecursiveLock* lock, void* event, AbsoluteTime deadline, UInt32 interType)
{
    // Without this test the sleep would unlock a mutex that another thread may hold.
    if (!IORecursiveLockHaveLock(lock)) {
        IOLog("IORecursiveLockSleep - the calling thread does not hold the lock\n");
        return THREAD_INTERRUPTED;
    }
    RecursiveRelease release(lock);
    return lock->channel.sleep(release, event, deadlineOf(deadline), int(interType));
}

void IORecursiveLockWakeup(IORecursiveLock* lock, void* event, bool oneThread)
{
    lock->channel.wakeup(event, oneThread);
}
