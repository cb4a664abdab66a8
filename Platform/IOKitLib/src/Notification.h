// What every notification has: the port it delivers on, its sink for the transport's events, and the kernel's
// notification, which ends when the object goes.
#pragma once

#include "KernelReference.h"
#include "NotificationPort.h"
#include "Process.h"

#include <memory>

namespace IOKitLib {

class Notification : public EventReceiver {
public:
    explicit Notification(std::shared_ptr<NotificationPort> port) : m_port(std::move(port)) {}
    ~Notification() override
    {
        if (m_sink)
            Process::get().removeSink(m_sink);
    }

    // Events for the sink reach this object from now on, until it goes.
    uint64_t openSink(std::weak_ptr<EventReceiver> self)
    {
        m_sink = Process::get().addSink(std::move(self));
        return m_sink;
    }
    void setKernelNotification(KernelReference notification) { m_notification = std::move(notification); }

protected:
    std::shared_ptr<NotificationPort> m_port;

private:
    uint64_t m_sink = 0;
    KernelReference m_notification;
};

}  // namespace IOKitLib
