// Kernel threads: thread records, kernel_thread_start, aborts of interruptible sleeps, and event waits.
#include "KernelThreads.h"

#include <IOKit/IOLib.h>

#include <thread>

namespace {

// The calling thread's record, dropped when the thread ends. The pointer has no destructor of its own, so that code
// run after the thread's locals are gone (exit handlers on the main thread) finds it cleared, not dangling.
thread_local thread* t_record = nullptr;
struct CurrentThread {
    ~CurrentThread()
    {
        if (t_record)
            t_record->release();
        t_record = nullptr;
    }
};
thread_local CurrentThread t_current;

struct LiveThreads {
    std::mutex mutex;
    int count = 0;
    Machine::WaitQueue ended;
};

LiveThreads& liveThreads()
{
    static LiveThreads* live = new LiveThreads;
    return *live;
}

// The channel of assert_wait and thread_wakeup: events of the whole kernel.
SleepChannel& eventChannel()
{
    static SleepChannel* channel = new SleepChannel;
    return *channel;
}

struct Launch {
    thread_continue_t continuation;
    void* parameter;
};

void runContinuation(void* context)
{
    Launch launch = *static_cast<Launch*>(context);
    delete static_cast<Launch*>(context);
    launch.continuation(launch.parameter, THREAD_AWAKENED);
}

}  // namespace

void thread::release()
{
    if (references.fetch_sub(1) == 1)
        delete this;
}

thread* thread::current()
{
    if (!t_record)
        adopt(new thread);
    return t_record;
}

void thread::adopt(thread* record)
{
    (void)&t_current;  // its destructor drops the record when the thread ends
    if (t_record)
        t_record->release();
    t_record = record;
}

bool KernelThreads::start(thread* self, void (*body)(void*), void* context, thread_t* reference)
{
    if (reference)
        self->retain();  // before the thread runs, since it may end and drop its own reference at once
    LiveThreads& live = liveThreads();
    {
        std::lock_guard<std::mutex> guard(live.mutex);
        ++live.count;
    }
    try {
        std::thread([self, body, context, ticket = Machine::Clock::ThreadTicket()]() mutable {
            {
                Machine::Clock::ThreadScope scope(std::move(ticket));
                thread::adopt(self);
                body(context);
            }
            LiveThreads& live = liveThreads();
            std::lock_guard<std::mutex> guard(live.mutex);
            --live.count;
            live.ended.wakeAll();
        }).detach();
    } catch (const std::system_error&) {
        std::lock_guard<std::mutex> guard(live.mutex);
        --live.count;
        if (reference)
            self->release();
        return false;
    }
    if (reference)
        *reference = self;
    return true;
}

bool KernelThreads::waitForAll(Machine::Time deadline)
{
    LiveThreads& live = liveThreads();
    std::unique_lock<std::mutex> guard(live.mutex);
    while (live.count > 0) {
        if (live.ended.wait(guard, deadline) == Machine::WaitQueue::Result::TimedOut)
            return live.count == 0;
    }
    return true;
}

kern_return_t kernel_thread_start(thread_continue_t continuation, void* parameter, thread_t* newThread)
{
    if (!continuation)
        return KERN_FAILURE;
    thread* record = new thread;  // the new thread's reference
    Launch* launch = new Launch{continuation, parameter};
    if (!KernelThreads::start(record, runContinuation, launch, newThread)) {
        delete launch;
        record->release();
        return KERN_RESOURCE_SHORTAGE;
    }
    if (newThread)
        *newThread = record;
    return KERN_SUCCESS;
}

void thread_deallocate(thread_t thread)
{
    if (thread)
        thread->release();
}

thread_t current_thread()
{
    return thread::current();
}

kern_return_t thread_abort(thread_t target)
{
    if (!target)
        return KERN_FAILURE;
    std::lock_guard<std::mutex> guard(target->mutex);
    target->abortPending = true;
    if (target->channel && target->sleeper && target->channel->interrupt(*target->sleeper))
        target->abortPending = false;
    return KERN_SUCCESS;
}

wait_result_t assert_wait_deadline(event_t event, wait_interrupt_t interruptible, uint64_t deadline)
{
    thread* self = thread::current();
    if (self->hasAsserted)
        return THREAD_WAITING;
    self->asserted.event = event;
    self->asserted.interruptible = interruptible != THREAD_UNINT;
    self->assertedDeadline = deadline == 0 ? Machine::kForever : deadline;  // 0: no deadline
    self->hasAsserted = true;
    eventChannel().enqueue(self->asserted);
    return THREAD_WAITING;
}

wait_result_t assert_wait(event_t event, wait_interrupt_t interruptible)
{
    return assert_wait_deadline(event, interruptible, Machine::kForever);
}

wait_result_t thread_block(thread_continue_t continuation)
{
    thread* self = thread::current();
    wait_result_t result = THREAD_AWAKENED;
    if (self->hasAsserted) {
        result = eventChannel().block(self->asserted, self->assertedDeadline);
        self->hasAsserted = false;
    } else {
        std::this_thread::yield();  // nothing announced: a plain yield of the processor
    }
    if (continuation)
        continuation(nullptr, result);
    return result;
}

void thread_wakeup(event_t event)
{
    eventChannel().wakeup(event, false);
}

void thread_wakeup_one(event_t event)
{
    eventChannel().wakeup(event, true);
}
