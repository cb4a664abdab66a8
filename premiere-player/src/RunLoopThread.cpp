/*
 * Runs a named thread around its own run loop and hands it work as posted blocks. Construction
 * waits until the loop exists, so posting may start at once. Stopping is itself a posted block,
 * and the thread is joined after it.
 */
#include "RunLoopThread.h"

#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSDate.h>
#include <Foundation/NSRunLoop.h>
#include <Foundation/NSString.h>

#include <future>

RunLoopThread::RunLoopThread(const char* name)
{
    std::promise<NSRunLoop*> started;
    m_thread = NSRef<NSThread>::adopt(new NSThread([this, &started] {
        NSRunLoop* loop = NSRunLoop::currentRunLoop();
        loop->perform([] {}, false);  // its source keeps the loop waiting for work
        started.set_value(loop);
        while (m_shouldKeepRunning.load())
            loop->runMode(NSDefaultRunLoopMode, NSDate::distantFuture());
    }));
    m_thread->setName(NSString::string(name));
    m_thread->start();
    m_runLoop = started.get_future().get();
}

RunLoopThread::~RunLoopThread()
{
    stop();
}

void RunLoopThread::post(std::function<void()> work)
{
    m_runLoop->perform([work = std::move(work)] {
        NSAutoreleasePool pool;
        work();
    }, false);
}

void RunLoopThread::postAndWait(std::function<void()> work)
{
    m_runLoop->perform([work = std::move(work)] {
        NSAutoreleasePool pool;
        work();
    }, true);
}

void RunLoopThread::stop()
{
    // A second call, such as the destructor's after an explicit stop, ends here.
    if (!m_thread)
        return;
    // Handling this block also ends the runMode wait, which otherwise lasts until the distant
    // future.
    m_runLoop->perform([this] { m_shouldKeepRunning = false; }, false);
    m_thread->join();
    m_thread = nullptr;
}
