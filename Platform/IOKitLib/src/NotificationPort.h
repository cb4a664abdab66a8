// A notification port: deliveries queued from any thread and run, in order, on the run loop that holds its
// source.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace IOKitLib {

class NotificationPort : public std::enable_shared_from_this<NotificationPort> {
public:
    static std::shared_ptr<NotificationPort> create();
    ~NotificationPort();

    // Not retained for the caller.
    CFRunLoopSourceRef source() const { return m_source; }
    // Queues a delivery and wakes the run loop; nothing once the port is closed.
    void post(std::function<void()> delivery);
    // Drops what is queued and what comes later, and takes the source off every run loop.
    void close();

private:
    NotificationPort() = default;
    static void perform(void* info);
    void performPending();

    std::mutex m_lock;
    std::deque<std::function<void()>> m_pending;
    bool m_closed = false;
    CFRunLoopSourceRef m_source = nullptr;
};

}  // namespace IOKitLib

// What IONotificationPortRef points to.
struct IONotificationPort {
    std::shared_ptr<IOKitLib::NotificationPort> port;
};
