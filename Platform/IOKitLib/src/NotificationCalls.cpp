// The user-space IOKit calls on notification ports and notifications.
#include "CFConversion.h"
#include "InterestNotification.h"
#include "MatchingNotification.h"
#include "RegistryEntry.h"

#include <IOKit/IOKitLib.h>

using namespace IOKitLib;

namespace {

// Compares text, not pointers, so a caller's own copy of a type name is accepted.
bool isMatchingType(const std::string& type)
{
    for (const char* known : {kIOPublishNotification, kIOFirstPublishNotification, kIOMatchedNotification,
                              kIOFirstMatchNotification, kIOTerminatedNotification})
        if (type == known)
            return true;
    return false;
}

}  // namespace

IONotificationPortRef IONotificationPortCreate(mach_port_t)
{
    return new IONotificationPort{NotificationPort::create()};
}

// Notifications share the inner port and may outlive this wrapper, so the port is closed
// explicitly rather than left to its last owner.
void IONotificationPortDestroy(IONotificationPortRef notify)
{
    if (!notify)
        return;
    notify->port->close();
    delete notify;
}

CFRunLoopSourceRef IONotificationPortGetRunLoopSource(IONotificationPortRef notify)
{
    return notify ? notify->port->source() : nullptr;
}

// Uses up the caller's reference on `matching`, on failure as well as success. The dictionary is
// therefore converted first and released once, before the other arguments are checked.
kern_return_t IOServiceAddMatchingNotification(IONotificationPortRef notifyPort, const io_name_t notificationType,
                                               CFDictionaryRef matching, IOServiceMatchingCallback callback,
                                               void* refCon, io_iterator_t* notification)
{
    if (!matching)
        return kIOReturnBadArgument;
    std::optional<PropertyValue> table = propertyValueFromCF(matching);
    CFRelease(matching);
    if (!notifyPort || !notificationType || !isMatchingType(notificationType) || !callback || !notification ||
        !table || table->kind() != PropertyValue::Kind::Dictionary)
        return kIOReturnBadArgument;
    Process& process = Process::get();
    auto iterator = std::make_shared<MatchingNotification>(notifyPort->port, callback, refCon);
    // The sink has to exist first, because its number is what the kernel notification is
    // registered with.
    uint64_t sink = iterator->openSink(iterator);
    KernelObject kernelNotification = 0;
    kern_return_t result =
        process.transport().addMatchingNotification(notificationType, *table, sink, kernelNotification);
    // Returning here drops the only strong pointer to the iterator, and its destructor removes the
    // sink again.
    if (result != kIOReturnSuccess)
        return result;
    iterator->setKernelNotification(KernelReference(process.transport(), kernelNotification));
    *notification = process.handles().add(iterator);
    // The name is known only after the add, and the callback needs it. None can have been posted
    // yet: the iterator starts unarmed, and only draining it through this name arms it. A caller
    // must therefore empty the iterator once to get its first callback.
    iterator->setName(*notification);
    return kIOReturnSuccess;
}

// Unlike a matching notification this needs no arming: each event posts a callback. The service is
// passed by name, and the notification retains that name, so callbacks can use it even after the
// caller has released its own reference.
kern_return_t IOServiceAddInterestNotification(IONotificationPortRef notifyPort, io_service_t service,
                                               const io_name_t interestType, IOServiceInterestCallback callback,
                                               void* refCon, io_object_t* notification)
{
    Process& process = Process::get();
    std::shared_ptr<RegistryEntry> entry = process.handles().find<RegistryEntry>(service);
    if (!notifyPort || !entry || !interestType || !callback || !notification)
        return kIOReturnBadArgument;
    auto interest = std::make_shared<InterestNotification>(notifyPort->port, service, callback, refCon);
    uint64_t sink = interest->openSink(interest);
    KernelObject kernelNotification = 0;
    kern_return_t result =
        process.transport().addInterestNotification(entry->kernelObject(), interestType, sink, kernelNotification);
    // As above, a refused registration destroys the notification, which removes its sink and
    // releases the service's name.
    if (result != kIOReturnSuccess)
        return result;
    // From here the kernel's notification lives as long as the object, which the handle table now
    // keeps until its name is released.
    interest->setKernelNotification(KernelReference(process.transport(), kernelNotification));
    *notification = process.handles().add(interest);
    return kIOReturnSuccess;
}
