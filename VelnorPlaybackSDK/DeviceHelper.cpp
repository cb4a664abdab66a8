// The second connection to a video output driver, through which the SDK sets the buffer video mode.
#include "DeviceHelper.h"

#include "SelectorCall.h"

#include <mach/mach.h>

#include <utility>

// Wraps one user-client connection to a video output driver and turns each request into a selector
// call on it. initialize opens the connection that the mode and buffer calls then share, and
// uninitialize or the destructor closes it. A nonzero m_service marks the connection as open.
DeviceHelper::~DeviceHelper()
{
    uninitialize();
}

void DeviceHelper::uninitialize()
{
    if (m_service) {
        IOServiceClose(m_connection);
        m_service = 0;
        m_connection = 0;
    }
}

void DeviceHelper::swap(DeviceHelper& other)
{
    // Both fields move together, so each destructor closes the connection its helper ends up
    // holding; nothing is reopened.
    std::swap(m_service, other.m_service);
    std::swap(m_connection, other.m_connection);
}

kern_return_t DeviceHelper::initialize(io_service_t service)
{
    uninitialize();
    m_service = service;
    io_connect_t connection = IO_OBJECT_NULL;
    kern_return_t result = IOServiceOpen(service, mach_task_self(), 0, &connection);
    m_connection = connection;
    // Clearing the marker after a failed open keeps uninitialize from closing a connection that
    // was never made.
    if (result != kIOReturnSuccess)
        m_service = 0;
    return result;
}

int DeviceHelper::getBufferVideoModeCount()
{
    uint64_t count = 0;
    if (callSelector(m_connection, kVideoOutputGetBufferVideoModeCount, {}, &count, 1) != kIOReturnSuccess)
        return -1;
    return int(count);
}

DeviceHelper::VideoMode DeviceHelper::getBufferVideoModeInfo(int index)
{
    VideoMode mode{};
    // The index goes out unchecked, so -1 is sent as 2^64-1; on failure, whatever mode holds is
    // discarded.
    if (callSelector(m_connection, kVideoOutputGetBufferVideoModeInfo, {uint64_t(index)}, nullptr, 0, nullptr, 0,
                     &mode, sizeof(mode)) != kIOReturnSuccess)
        return com_velnor_kdt_DriverHelpers::g_invalidVideoMode;
    return mode;
}

kern_return_t DeviceHelper::setBufferVideoMode(int index)
{
    return callSelector(m_connection, kVideoOutputSetBufferVideoMode, {uint64_t(index), 1});
}

kern_return_t DeviceHelper::bufferCall(uint32_t selector, const VideoBuffer* buffer)
{
    // The struct's own bytes are the call's input, with no scalars and no output.
    return callSelector(m_connection, selector, {}, nullptr, 0, buffer, sizeof(*buffer));
}

kern_return_t DeviceHelper::prepareBuffer(const VideoBuffer* buffer)
{
    return bufferCall(kVideoOutputPrepareBuffer, buffer);
}

kern_return_t DeviceHelper::playBuffer(const VideoBuffer* buffer)
{
    return bufferCall(kVideoOutputPlayBuffer, buffer);
}

kern_return_t DeviceHelper::releaseBuffer(const VideoBuffer* buffer)
{
    return bufferCall(kVideoOutputReleaseBuffer, buffer);
}
