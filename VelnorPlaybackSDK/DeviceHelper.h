// The second connection to a video output driver, through which the SDK sets the buffer video mode: a connection
// that has set a mode can never set another.
#pragma once

#include <IOKit/IOKitLib.h>

#include <DriverHelpers/VideoStandards.h>
#include <VideoOutputDriver/VideoOutputUserClientTypes.h>

class DeviceHelper {
public:
    using VideoMode = com_velnor_kdt_DriverHelpers::VideoMode;

    DeviceHelper() = default;
    ~DeviceHelper();
    DeviceHelper(const DeviceHelper&) = delete;
    DeviceHelper& operator=(const DeviceHelper&) = delete;

    // Closes any open connection and opens one on `service`.
    kern_return_t initialize(io_service_t service);
    void uninitialize();
    // Exchanges the connections of the two helpers.
    void swap(DeviceHelper& other);

    // -1 when the driver does not answer.
    int getBufferVideoModeCount();
    // g_invalidVideoMode when the driver does not answer.
    VideoMode getBufferVideoModeInfo(int index);
    // With the SDK play engine.
    kern_return_t setBufferVideoMode(int index);
    kern_return_t prepareBuffer(const VideoBuffer* buffer);
    kern_return_t playBuffer(const VideoBuffer* buffer);
    kern_return_t releaseBuffer(const VideoBuffer* buffer);

private:
    kern_return_t bufferCall(uint32_t selector, const VideoBuffer* buffer);

    uint32_t m_service = 0;
    uint32_t m_connection = 0;
};
