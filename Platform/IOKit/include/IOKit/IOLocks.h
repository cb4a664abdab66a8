// Kernel locks: sleeping locks with event sleeps and deadlines, spin locks, read-write and recursive locks.
#pragma once

#include <IOKit/IOTypes.h>

// Results of a sleep.
typedef int wait_result_t;
constexpr wait_result_t THREAD_WAITING = -1;
constexpr wait_result_t THREAD_AWAKENED = 0;
constexpr wait_result_t THREAD_TIMED_OUT = 1;
constexpr wait_result_t THREAD_INTERRUPTED = 2;
constexpr wait_result_t THREAD_RESTART = 3;

// How a sleep may be interrupted (thread_abort): never, or whenever it is asked to.
typedef int wait_interrupt_t;
constexpr wait_interrupt_t THREAD_UNINT = 0;
constexpr wait_interrupt_t THREAD_INTERRUPTIBLE = 1;
constexpr wait_interrupt_t THREAD_ABORTSAFE = 2;

typedef struct _IOLock IOLock;
typedef struct _IOSimpleLock IOSimpleLock;
typedef struct _IORWLock IORWLock;
typedef struct _IORecursiveLock IORecursiveLock;

IOLock* IOLockAlloc();
void IOLockFree(IOLock* lock);
void IOLockLock(IOLock* lock);
bool IOLockTryLock(IOLock* lock);
void IOLockUnlock(IOLock* lock);
// Called with the lock held: releases it, sleeps until IOLockWakeup on `event` (or the deadline, or an
// interruption), and holds it again on return.
int IOLockSleep(IOLock* lock, void* event, UInt32 interType);
int IOLockSleepDeadline(IOLock* lock, void* event, AbsoluteTime deadline, UInt32 interType);
void IOLockWakeup(IOLock* lock, void* event, bool oneThread);

// A spin lock: never blocks on a platform wait; the holder must not sleep.
IOSimpleLock* IOSimpleLockAlloc();
void IOSimpleLockFree(IOSimpleLock* lock);
void IOSimpleLockInit(IOSimpleLock* lock);
void IOSimpleLockLock(IOSimpleLock* lock);
bool IOSimpleLockTryLock(IOSimpleLock* lock);
void IOSimpleLockUnlock(IOSimpleLock* lock);
IOInterruptState IOSimpleLockLockDisableInterrupt(IOSimpleLock* lock);
void IOSimpleLockUnlockEnableInterrupt(IOSimpleLock* lock, IOInterruptState state);

// Interrupts of the calling processor (here: thread). Returns the previous state. While they are disabled the
// thread must not block; a platform wait there is reported on the kernel log.
bool ml_set_interrupts_enabled(bool enable);
bool ml_get_interrupts_enabled();

IORWLock* IORWLockAlloc();
void IORWLockFree(IORWLock* lock);
void IORWLockRead(IORWLock* lock);
void IORWLockWrite(IORWLock* lock);
void IORWLockUnlock(IORWLock* lock);

IORecursiveLock* IORecursiveLockAlloc();
void IORecursiveLockFree(IORecursiveLock* lock);
void IORecursiveLockLock(IORecursiveLock* lock);
bool IORecursiveLockTryLock(IORecursiveLock* lock);
void IORecursiveLockUnlock(IORecursiveLock* lock);
bool IORecursiveLockHaveLock(const IORecursiveLock* lock);
// Releases every level the caller holds while it sleeps, and takes them all again before returning.
int IORecursiveLockSleep(IORecursiveLock* lock, void* event, UInt32 interType);
int IORecursiveLockSleepDeadline(IORecursiveLock* lock, void* event, AbsoluteTime deadline, UInt32 interType);
void IORecursiveLockWakeup(IORecursiveLock* lock, void* event, bool oneThread);
