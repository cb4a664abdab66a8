// Delivery of messages to clients and interested parties: a bounded queue per recipient that merges a repeat
// of a pending message into it, drained in turns by the kernel's message thread, so senders never block. A
// notifier whose handler never blocks (user space's, which only queues the message for its task) gets each
// message on the sender's thread instead, in the order sent, without the message thread's hop.
#pragma once

#include <IOKit/IOService.h>

namespace MessageDelivery {

// Pending distinct messages per recipient; a further distinct one is refused and logged.
constexpr size_t kQueueCapacity = 64;

// `recipient` is a client service (its message() is called) or an interest notifier.
IOReturn post(OSObject* recipient, UInt32 type, IOService* provider, void* argument, vm_size_t argSize);

}  // namespace MessageDelivery

// A general-interest registration on a service.
class IOInterestNotifier : public IONotifier {
    OSDeclareDefaultStructors(IOInterestNotifier);

public:
    // `inPlace`: the handler never blocks, so messages reach it on the sender's thread.
    static IOInterestNotifier* create(IOService* service, IOServiceInterestHandler handler, void* target, void* ref,
                                      bool inPlace);
    void remove() override;
    bool disable() override;
    void enable(bool was) override;
    void deliver(UInt32 type, IOService* provider, void* argument, vm_size_t argSize);
    // With the registry lock held, when the service is freed.
    void serviceGone() { m_service = nullptr; }
    bool deliversInPlace() const { return m_inPlace; }

private:
    IOService* m_service;  // not retained: the service drops its notifiers when it goes
    IOServiceInterestHandler m_handler;
    void* m_target;
    void* m_ref;
    std::atomic<bool> m_enabled;
    bool m_inPlace;
};
