// Kernel library: the kernel log, memory, delays and sleeps, machine time, and kernel threads.
#pragma once

#include <IOKit/IOLocks.h>
#include <IOKit/IOTypes.h>

#include <cstdarg>

// One line of the kernel log per call (printf format; a trailing newline ends the line).
void IOLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
void IOLogv(const char* format, va_list arguments) __attribute__((format(printf, 1, 0)));

// Kernel memory. IOFree must get the size that IOMalloc got: a mismatch is logged.
void* IOMalloc(vm_size_t size);
void* IOMallocZero(vm_size_t size);
void IOFree(void* address, vm_size_t size);
void* IOMallocAligned(vm_size_t size, vm_size_t alignment);
void IOFreeAligned(void* address, vm_size_t size);

// A busy wait that never blocks (machine time: the calling thread's own time moves).
void IODelay(unsigned microseconds);
// Sleeps of the calling thread on the machine clock.
void IOSleep(unsigned milliseconds);
void IOPause(unsigned nanoseconds);

// Scale factors of the interval conversions.
enum {
    kNanosecondScale = 1,
    kMicrosecondScale = 1000,
    kMillisecondScale = 1000 * 1000,
    kSecondScale = 1000 * 1000 * 1000,
    kTickScale = (kSecondScale / 100)
};

// Machine time: absolute time is nanoseconds of the machine clock.
void clock_get_uptime(uint64_t* result);
uint64_t mach_absolute_time();
void nanoseconds_to_absolutetime(uint64_t nanoseconds, uint64_t* result);
void absolutetime_to_nanoseconds(uint64_t abstime, uint64_t* result);
void clock_interval_to_absolutetime_interval(uint32_t interval, uint32_t scaleFactor, uint64_t* result);
void clock_interval_to_deadline(uint32_t interval, uint32_t scaleFactor, uint64_t* result);
void clock_absolutetime_interval_to_deadline(uint64_t abstime, uint64_t* result);
void clock_get_system_nanotime(uint32_t* seconds, uint32_t* nanoseconds);

// Kernel threads. The new thread runs continuation(parameter, THREAD_AWAKENED) and ends when it returns;
// *newThread is a reference for the caller to drop with thread_deallocate.
typedef void (*thread_continue_t)(void* parameter, wait_result_t result);
#define THREAD_CONTINUE_NULL ((thread_continue_t)0)
kern_return_t kernel_thread_start(thread_continue_t continuation, void* parameter, thread_t* newThread);
void thread_deallocate(thread_t thread);
thread_t current_thread();
// Interrupts the thread's current interruptible sleep (or its next one): it returns THREAD_INTERRUPTED.
kern_return_t thread_abort(thread_t thread);

// Event waits: assert_wait announces the wait, thread_block waits (or, with none announced, yields),
// thread_wakeup ends the waits on the event.
typedef void* event_t;
wait_result_t assert_wait(event_t event, wait_interrupt_t interruptible);
wait_result_t assert_wait_deadline(event_t event, wait_interrupt_t interruptible, uint64_t deadline);
wait_result_t thread_block(thread_continue_t continuation);
void thread_wakeup(event_t event);
void thread_wakeup_one(event_t event);
