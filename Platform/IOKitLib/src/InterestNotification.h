// A general-interest notification: the service's messages, each a call of the callback on the port's run loop.
#pragma once

#include "HandleObject.h"
#include "Notification.h"

#include <IOKit/IOKitLib.h>

namespace IOKitLib {

class InterestNotification : public HandleObject,
                             public Notification,
                             public std::enable_shared_from_this<InterestNotification> {
public:
    // Holds a reference on `service`'s name for as long as it lives.
    InterestNotification(std::shared_ptr<NotificationPort> port, mach_port_t service,
                         IOServiceInterestCallback callback, void* refCon);
    ~InterestNotification() override;
    const char* kindName() const override { return "IOUserNotification"; }
    void receive(const Event& event, KernelReference service) override;

private:
    mach_port_t m_service;
    IOServiceInterestCallback m_callback;
    void* m_refCon;
};

}  // namespace IOKitLib
