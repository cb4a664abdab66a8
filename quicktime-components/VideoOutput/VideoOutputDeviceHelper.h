// The QuickTime video output's connection to the video output driver: the buffer video modes, and one frame at a
// time prepared, played and released.
#pragma once

#include <IOKit/IOKitLib.h>

#include <VideoOutputTypes.h>

class VideoOutputDeviceHelper {
public:
    using VideoMode = com_velnor_kdt_DriverHelpers::VideoMode;

    VideoOutputDeviceHelper() = default;
    ~VideoOutputDeviceHelper();
    VideoOutputDeviceHelper(const VideoOutputDeviceHelper&) = delete;
    VideoOutputDeviceHelper& operator=(const VideoOutputDeviceHelper&) = delete;

    // Closes any open connection and opens one on `service` (which stays the finder's); the IOKit result.
    kern_return_t initialize(io_service_t service);
    void uninitialize();
    bool isConnected() const { return m_service != IO_OBJECT_NULL; }
    io_connect_t connection() const { return m_connection; }

    kern_return_t getBufferVideoModeCount(uint32_t* count) const;
    kern_return_t getBufferVideoModeInfo(uint32_t index, VideoMode* mode) const;
    // With the driver's QuickTime play engine.
    kern_return_t setBufferVideoMode(uint32_t index) const;

    // The frame calls, on a connection that a video output opened (the transfer codec has no helper of its own).
    static kern_return_t prepareBuffer(io_connect_t connection, const VideoBuffer& buffer);
    static kern_return_t playBuffer(io_connect_t connection, const VideoBuffer& buffer);
    static kern_return_t releaseBuffer(io_connect_t connection, const VideoBuffer& buffer);

private:
    io_service_t m_service = IO_OBJECT_NULL;
    io_connect_t m_connection = IO_OBJECT_NULL;
};
