// The QuickTime video output's connection to the video output driver: the buffer video modes, and one frame at a
// time prepared, played and released.
#pragma once

#include "VlnUserClientConnection.h"

#include <DriverHelpers/VideoStandards.h>
#include <VideoOutputDriver/VideoOutputUserClientTypes.h>

class VideoOutputDeviceHelper {
public:
    using VideoMode = com_velnor_kdt_DriverHelpers::VideoMode;

    // Closes any open connection and opens one on `service` (which stays the finder's); the IOKit result.
    kern_return_t initialize(io_service_t service) { return m_connection.open(service); }
    void uninitialize() { m_connection.close(); }
    bool isConnected() const { return m_connection.isOpen(); }
    io_connect_t connection() const { return m_connection.get(); }

    kern_return_t getBufferVideoModeCount(uint32_t* count) const;
    kern_return_t getBufferVideoModeInfo(uint32_t index, VideoMode* mode) const;
    // With the driver's QuickTime play engine.
    kern_return_t setBufferVideoMode(uint32_t index) const;

    // The frame calls, on a connection that a video output opened (the transfer codec has no helper of its own).
    static kern_return_t prepareBuffer(io_connect_t connection, const VideoBuffer& buffer);
    static kern_return_t playBuffer(io_connect_t connection, const VideoBuffer& buffer);
    static kern_return_t releaseBuffer(io_connect_t connection, const VideoBuffer& buffer);

private:
    VlnUserClientConnection m_connection;
};
