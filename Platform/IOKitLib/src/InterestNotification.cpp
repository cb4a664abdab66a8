// General-interest notifications.
#include "InterestNotification.h"

#include <vector>

namespace IOKitLib {

InterestNotification::InterestNotification(std::shared_ptr<NotificationPort> port, mach_port_t service,
                                           IOServiceInterestCallback callback, void* refCon)
    : Notification(std::move(port)), m_service(service), m_callback(callback), m_refCon(refCon)
{
    Process::get().handles().retain(m_service);
}

InterestNotification::~InterestNotification()
{
    Process::get().handles().release(m_service);
}

void InterestNotification::receive(const Event& event, KernelReference)
{
    // A weak pointer, so a queued delivery does not keep the notification alive. If it is released
    // before the run loop gets there, the callback is skipped.
    std::weak_ptr<InterestNotification> self = shared_from_this();
    // The argument's bytes live in the delivery, so the callback reads them whatever the sender did since.
    m_port->post([self, type = event.messageType, bytes = event.argumentBytes, value = event.argumentValue] {
        auto notification = self.lock();
        if (!notification)
            return;
        // Without bytes the value itself becomes the pointer, so 5 arrives as address 5. With
        // bytes the pointer leads into this closure's copy and is good only during the callback.
        void* argument = bytes.empty() ? reinterpret_cast<void*>(uintptr_t(value))
                                       : const_cast<uint8_t*>(bytes.data());
        notification->m_callback(notification->m_refCon, notification->m_service, type, argument);
    });
}

}  // namespace IOKitLib
