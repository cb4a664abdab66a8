// The QuickTime video output's connection to the video output driver's user client.
#include "VideoOutputDeviceHelper.h"

namespace {

// Wraps the driver's numbered user client calls in typed functions. Mode queries and mode
// selection use the helper's own connection, while the frame calls are static and take the
// connection from the caller. Queries write the caller's result only when the call succeeds and
// the reply has the expected shape. For each frame the transfer codec prepares the buffer, plays
// it and finally releases it, passing the same VideoBuffer record each time.
constexpr uint64_t kQuickTimePlayEngine = 0;

kern_return_t bufferCall(io_connect_t connection, uint32_t selector, const VideoBuffer& buffer)
{
    // Only the record is sent, and no reply is expected; the pixels are not copied here, as the
    // record holds just their address.
    return IOConnectCallStructMethod(connection, selector, &buffer, sizeof buffer, nullptr, nullptr);
}

}  // namespace

kern_return_t VideoOutputDeviceHelper::getBufferVideoModeCount(uint32_t* count) const
{
    uint64_t value = 0;
    // In and out: the room offered before the call, the number of values returned after it.
    uint32_t outputs = 1;
    const kern_return_t result = IOConnectCallScalarMethod(m_connection.get(), kVideoOutputGetBufferVideoModeCount,
                                                           nullptr, 0, &value, &outputs);
    if (result != KERN_SUCCESS)
        return result;
    // The driver answers in 64 bits, so a value that would be cut short by the 32-bit count is
    // refused.
    if (outputs != 1 || value > UINT32_MAX)
        return kIOReturnUnderrun;
    *count = uint32_t(value);
    return KERN_SUCCESS;
}

kern_return_t VideoOutputDeviceHelper::getBufferVideoModeInfo(uint32_t index, VideoMode* mode) const
{
    const uint64_t input = index;
    VideoMode answer{};
    size_t size = sizeof answer;
    const kern_return_t result = IOConnectCallMethod(m_connection.get(), kVideoOutputGetBufferVideoModeInfo, &input, 1,
                                                     nullptr, 0, nullptr, nullptr, &answer, &size);
    if (result != KERN_SUCCESS)
        return result;
    // A reply of another size would mean that the driver's VideoMode layout differs from this one,
    // so no part of it is passed on.
    if (size != sizeof answer)
        return kIOReturnUnderrun;
    *mode = answer;
    return KERN_SUCCESS;
}

kern_return_t VideoOutputDeviceHelper::setBufferVideoMode(uint32_t index) const
{
    const uint64_t inputs[] = {index, kQuickTimePlayEngine};
    return IOConnectCallScalarMethod(m_connection.get(), kVideoOutputSetBufferVideoMode, inputs, 2, nullptr, nullptr);
}

kern_return_t VideoOutputDeviceHelper::prepareBuffer(io_connect_t connection, const VideoBuffer& buffer)
{
    return bufferCall(connection, kVideoOutputPrepareBuffer, buffer);
}

kern_return_t VideoOutputDeviceHelper::playBuffer(io_connect_t connection, const VideoBuffer& buffer)
{
    return bufferCall(connection, kVideoOutputPlayBuffer, buffer);
}

kern_return_t VideoOutputDeviceHelper::releaseBuffer(io_connect_t connection, const VideoBuffer& buffer)
{
    return bufferCall(connection, kVideoOutputReleaseBuffer, buffer);
}
