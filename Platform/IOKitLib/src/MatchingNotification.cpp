// Matching notifications.
#include "MatchingNotification.h"

namespace IOKitLib {

void MatchingNotification::receive(const Event&, KernelReference service)
{
    if (!service)
        return;
    std::lock_guard<std::mutex> guard(m_lock);
    push(std::move(service));
    if (!m_armed)
        return;
    // One call per drain: the callback drains the iterator again, which arms the next one.
    m_armed = false;
    std::weak_ptr<MatchingNotification> self = shared_from_this();
    m_port->post([self] {
        if (auto notification = self.lock())
            notification->m_callback(notification->m_refCon, notification->m_name);
    });
}

}  // namespace IOKitLib
