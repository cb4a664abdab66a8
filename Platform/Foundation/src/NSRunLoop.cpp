// Run loops over CFRunLoop, and the queue of work performed on a loop from other threads.
#include <Foundation/NSRunLoop.h>

#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSDate.h>
#include <Foundation/NSLock.h>
#include <Foundation/NSString.h>
#include <Foundation/NSTimer.h>

#include <Machine/Clock.h>
#include <Machine/Mutex.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

NSString* const NSDefaultRunLoopMode = NSSTR("kCFRunLoopDefaultMode");
NSString* const NSRunLoopCommonModes = NSSTR("kCFRunLoopCommonModes");
NSString* const NSModalPanelRunLoopMode = NSSTR("NSModalPanelRunLoopMode");
NSString* const NSEventTrackingRunLoopMode = NSSTR("NSEventTrackingRunLoopMode");

namespace {

// The end of one piece of work that a caller waits for.
struct Completion {
    std::mutex mutex;
    Machine::WaitQueue waiters;
    bool done = false;

    void finish()
    {
        std::lock_guard<std::mutex> hold(mutex);
        done = true;
        waiters.wakeAll();
    }
    void wait()
    {
        Machine::Clock::ThreadScope scope;
        std::unique_lock<std::mutex> hold(mutex);
        while (!done)
            waiters.wait(hold);
    }
};

struct Work {
    std::function<void()> work;
    std::shared_ptr<Completion> completion;
};

// Ends the waits of a piece of work when it ran, also when it threw or was dropped.
struct FinishOnExit {
    std::shared_ptr<Completion> completion;
    ~FinishOnExit()
    {
        if (completion)
            completion->finish();
    }
};

bool isMainThread()
{
    return CFRunLoopGetCurrent() == CFRunLoopGetMain();
}

}  // namespace

// The queue behind perform: a version-0 source in the loop's common modes, signalled once per queued work.
struct NSRunLoop::Performer {
    std::mutex mutex;
    std::deque<Work> queue;
    CFRunLoopSourceRef source = nullptr;

    static void performQueued(void* info)
    {
        auto* performer = static_cast<Performer*>(info);
        for (;;) {
            Work next;
            {
                std::lock_guard<std::mutex> hold(performer->mutex);
                if (performer->queue.empty())
                    return;
                next = std::move(performer->queue.front());
                performer->queue.pop_front();
            }
            FinishOnExit finish{next.completion};
            NSAutoreleasePool pool;
            next.work();
        }
    }
};

// One NSRunLoop per thread, kept as long as the thread lives; the main thread's lives as long as the process.
class NSRunLoopRegistry {
public:
    static NSRunLoop* forCurrentThread()
    {
        if (isMainThread())
            return main();
        thread_local NSRef<NSRunLoop> loop = NSRef<NSRunLoop>::adopt(new NSRunLoop(CFRunLoopGetCurrent()));
        return loop.get();
    }
    static NSRunLoop* main()
    {
        static NSRunLoop* loop = new NSRunLoop(CFRunLoopGetMain());
        return loop;
    }
};

NSRunLoop::NSRunLoop(CFRunLoopRef loop) : m_loop(const_cast<CFRunLoopRef>(static_cast<const CFRunLoopObject*>(CFRetain(loop)))), m_performer(new Performer)
{
    CFRunLoopAddCommonMode(m_loop, NSModalPanelRunLoopMode->cfString());
    CFRunLoopAddCommonMode(m_loop, NSEventTrackingRunLoopMode->cfString());
    CFRunLoopSourceContext context{};
    context.info = m_performer;
    context.perform = Performer::performQueued;
    m_performer->source = CFRunLoopSourceCreate(nullptr, 0, &context);
}

NSRunLoop::~NSRunLoop()
{
    for (NSRef<NSTimer>& timer : m_timers)
        timer->invalidate();
    CFRunLoopSourceInvalidate(m_performer->source);
    CFRelease(m_performer->source);
    // Work that never ran ends its callers' waits as it goes.
    std::deque<Work> dropped;
    {
        std::lock_guard<std::mutex> hold(m_performer->mutex);
        dropped.swap(m_performer->queue);
    }
    for (Work& work : dropped) {
        if (work.completion)
            work.completion->finish();
    }
    delete m_performer;
    CFRelease(m_loop);
}

NSRunLoop* NSRunLoop::currentRunLoop()
{
    return NSRunLoopRegistry::forCurrentThread();
}

NSRunLoop* NSRunLoop::mainRunLoop()
{
    return NSRunLoopRegistry::main();
}

NSString* NSRunLoop::currentMode() const
{
    CFStringRef mode = CFRunLoopCopyCurrentMode(m_loop);
    if (!mode)
        return nullptr;
    NSString* result = NSString::fromCF(mode);
    CFRelease(mode);
    return result;
}

void NSRunLoop::addTimer(NSTimer* timer, NSString* mode)
{
    if (!timer || !timer->isValid())
        return;
    {
        std::lock_guard<std::mutex> hold(m_timersMutex);
        std::erase_if(m_timers, [](const NSRef<NSTimer>& kept) { return !kept->isValid(); });
        if (std::find(m_timers.begin(), m_timers.end(), timer) == m_timers.end())
            m_timers.emplace_back(timer);
    }
    timer->scheduleIn(m_loop, mode);
}

void NSRunLoop::run()
{
    while (runMode(NSDefaultRunLoopMode, nullptr)) {
    }
}

bool NSRunLoop::runMode(NSString* mode, const NSDate* limitDate)
{
    return runModeUntil(mode, Foundation::machineDeadline(limitDate));
}

// Deadlines are kept in machine time, so that a date a rounding error away does not spin the loop.
bool NSRunLoop::runModeUntil(NSString* mode, Machine::Time deadline)
{
    NSAutoreleasePool pool;
    Machine::Time now = Machine::Clock::get().now();
    double seconds = deadline == Machine::kForever ? 1.0e10 : double(deadline > now ? deadline - now : 0) * 1e-9;
    return CFRunLoopRunInMode(mode->cfString(), seconds, true) != kCFRunLoopRunFinished;
}

void NSRunLoop::runUntilDate(const NSDate* limitDate)
{
    Machine::Time deadline = Foundation::machineDeadline(limitDate);
    while (Machine::Clock::get().now() < deadline && runModeUntil(NSDefaultRunLoopMode, deadline)) {
    }
}

void NSRunLoop::perform(std::function<void()> work, bool waitUntilDone)
{
    bool onOwnThread = CFRunLoopGetCurrent() == m_loop;
    if (waitUntilDone && onOwnThread) {
        work();
        return;
    }
    auto completion = waitUntilDone ? std::make_shared<Completion>() : nullptr;
    {
        std::lock_guard<std::mutex> hold(m_performer->mutex);
        m_performer->queue.push_back({std::move(work), completion});
        if (!CFRunLoopContainsSource(m_loop, m_performer->source, kCFRunLoopCommonModes))
            CFRunLoopAddSource(m_loop, m_performer->source, kCFRunLoopCommonModes);
    }
    CFRunLoopSourceSignal(m_performer->source);
    if (completion)
        completion->wait();
}
