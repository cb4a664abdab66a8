// Notification ports and their run-loop sources.
#include "NotificationPort.h"

#include <utility>

namespace IOKitLib {

namespace {

// The source's info: the port, kept alive for as long as a run loop may still perform the source.
using PortHolder = std::shared_ptr<NotificationPort>;

void releaseHolder(const void* info)
{
    delete static_cast<const PortHolder*>(info);
}

}  // namespace

std::shared_ptr<NotificationPort> NotificationPort::create()
{
    std::shared_ptr<NotificationPort> port(new NotificationPort);
    CFRunLoopSourceContext context{};
    context.version = 0;
    context.info = new PortHolder(port);
    context.release = releaseHolder;
    context.perform = perform;
    port->m_source = CFRunLoopSourceCreate(kCFAllocatorDefault, 0, &context);
    return port;
}

NotificationPort::~NotificationPort() = default;

void NotificationPort::post(std::function<void()> delivery)
{
    CFRunLoopSourceRef source;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_closed)
            return;
        m_pending.push_back(std::move(delivery));
        source = m_source;
        CFRetain(source);
    }
    // Signalled once the lock is let go: the run loop it wakes takes that lock first.
    CFRunLoopSourceSignal(source);
    CFRelease(source);
}

void NotificationPort::close()
{
    std::deque<std::function<void()>> dropped;
    CFRunLoopSourceRef source;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_closed)
            return;
        m_closed = true;
        dropped.swap(m_pending);
        source = std::exchange(m_source, nullptr);
    }
    // Invalidating drops the run loops' hold on the source; the release then drops the source's hold on us.
    CFRunLoopSourceInvalidate(source);
    CFRelease(source);
}

void NotificationPort::perform(void* info)
{
    (*static_cast<PortHolder*>(info))->performPending();
}

void NotificationPort::performPending()
{
    for (;;) {
        std::function<void()> delivery;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_closed || m_pending.empty())
                return;
            delivery = std::move(m_pending.front());
            m_pending.pop_front();
        }
        delivery();
    }
}

}  // namespace IOKitLib
