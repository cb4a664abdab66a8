// The kernel's record of a thread (what thread_t points to) and the count of running kernel threads.
#pragma once

#include "SleepChannel.h"

#include <IOKit/IOTypes.h>

#include <atomic>
#include <mutex>

struct thread {
    std::atomic<int> references{1};
    std::mutex mutex;                    // guards the fields below
    bool abortPending = false;
    SleepChannel* channel = nullptr;     // the channel of the thread's current sleep
    SleepChannel::Sleeper* sleeper = nullptr;
    SleepChannel::Sleeper asserted;      // the wait announced by assert_wait
    bool hasAsserted = false;
    Machine::Time assertedDeadline = Machine::kForever;

    void retain() { references.fetch_add(1); }
    void release();
    // The calling thread's record, made on first use.
    static thread* current();
    // Makes `record` (with the reference it comes with) the calling thread's record.
    static void adopt(thread* record);
};

namespace KernelThreads {
// Starts a machine thread (counted by the clock from now on) that carries `self` as its thread record and
// owns the reference it comes with; `reference`, when given, receives one more for the caller.
bool start(thread* self, void (*body)(void*), void* context, thread_t* reference = nullptr);
// Waits until every kernel thread has ended, or the machine time reaches `deadline`; false on time-out.
bool waitForAll(Machine::Time deadline);
}  // namespace KernelThreads
