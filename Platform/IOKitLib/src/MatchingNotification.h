// A matching notification: the iterator that collects matched, published or terminated services, and calls
// back on its port when services arrive after it was drained.
#pragma once

#include "Iterator.h"
#include "Notification.h"

#include <IOKit/IOKitLib.h>

namespace IOKitLib {

class MatchingNotification : public Iterator,
                             public Notification,
                             public std::enable_shared_from_this<MatchingNotification> {
public:
    MatchingNotification(std::shared_ptr<NotificationPort> port, IOServiceMatchingCallback callback, void* refCon)
        : Notification(std::move(port)), m_callback(callback), m_refCon(refCon)
    {
    }
    void setName(mach_port_t name) { m_name = name; }
    void receive(const Event& event, KernelReference service) override;

protected:
    void drained() override { m_armed = true; }

private:
    IOServiceMatchingCallback m_callback;
    void* m_refCon;
    mach_port_t m_name = MACH_PORT_NULL;
    bool m_armed = false;  // guarded by the iterator's lock
};

}  // namespace IOKitLib
