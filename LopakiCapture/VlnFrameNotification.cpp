// The video input driver's frame message, delivered on the main run loop in every mode the idle timer runs in.
#include "VlnFrameNotification.h"

#include <VideoInputDriver/VideoInputUserClientTypes.h>

#include <CoreFoundation/CFRunLoop.h>

VlnFrameNotification::VlnFrameNotification(std::function<void()> onFrame) : m_onFrame(std::move(onFrame))
{
    io_iterator_t services = 0;
    if (IOServiceGetMatchingServices(kIOMasterPortDefault, IOServiceMatching("com_velnor_kdt_VideoInputDriver"),
                                     &services) != KERN_SUCCESS)
        return;
    const io_service_t service = IOIteratorNext(services);
    IOObjectRelease(services);
    if (!service)
        return;
    m_port = IONotificationPortCreate(kIOMasterPortDefault);
    if (m_port && IOServiceAddInterestNotification(m_port, service, kIOGeneralInterest, &VlnFrameNotification::message,
                                                   this, &m_interest) == KERN_SUCCESS)
        CFRunLoopAddSource(CFRunLoopGetMain(), IONotificationPortGetRunLoopSource(m_port), kCFRunLoopCommonModes);
    else
        m_interest = 0;
    IOObjectRelease(service);
}

VlnFrameNotification::~VlnFrameNotification()
{
    if (m_interest)
        IOObjectRelease(m_interest);
    if (m_port)
        IONotificationPortDestroy(m_port);
}

void VlnFrameNotification::message(void* reference, io_service_t, uint32_t type, void*)
{
    auto* notification = static_cast<VlnFrameNotification*>(reference);
    // The grabber's timer acts on the end: the grabber may replace this notification, which is not done inside it.
    if (type == kIOMessageServiceIsTerminated)
        notification->m_terminated = true;
    else if (type == kVideoInputFrameReadyMessage)
        notification->m_onFrame();
}
