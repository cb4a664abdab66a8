// The video input driver's frame message on the main run loop: the capture idles its grabber when a frame is
// ready instead of asking the driver hundreds of times a second.
#pragma once

#include <IOKit/IOKitLib.h>

#include <functional>

class VlnFrameNotification {
public:
    // Watches the first box's video input driver; inactive when there is none.
    explicit VlnFrameNotification(std::function<void()> onFrame);
    ~VlnFrameNotification();
    VlnFrameNotification(const VlnFrameNotification&) = delete;
    VlnFrameNotification& operator=(const VlnFrameNotification&) = delete;

    bool isActive() const { return m_interest != 0 && !m_terminated; }
    // The watched driver went away: its box was removed, or the kernel host that served it ended.
    bool isTerminated() const { return m_terminated; }

private:
    static void message(void* reference, io_service_t service, uint32_t type, void* argument);

    std::function<void()> m_onFrame;
    IONotificationPortRef m_port = nullptr;
    io_object_t m_interest = 0;
    bool m_terminated = false;
};
