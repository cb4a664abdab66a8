// The clock component's connection to the clock driver's user client.
#include "ClockDeviceHelper.h"

#include <mach/mach.h>

namespace {

enum : uint32_t { kGetClockValue = 0, kGetClockScale = 1 };

}  // namespace

ClockDeviceHelper::~ClockDeviceHelper()
{
    if (m_service)
        IOServiceClose(m_connection);
}

kern_return_t ClockDeviceHelper::init(io_service_t service)
{
    io_connect_t connection = IO_OBJECT_NULL;
    const kern_return_t result = IOServiceOpen(service, mach_task_self(), 0, &connection);
    if (result == KERN_SUCCESS) {
        m_service = service;
        m_connection = connection;
    }
    return result;
}

kern_return_t ClockDeviceHelper::scalarOf(uint32_t selector, uint64_t* value) const
{
    uint32_t outputs = 1;
    const kern_return_t result = IOConnectCallScalarMethod(m_connection, selector, nullptr, 0, value, &outputs);
    if (result == KERN_SUCCESS && outputs != 1)
        return kIOReturnUnderrun;
    return result;
}

kern_return_t ClockDeviceHelper::getClockValue(int64_t* value) const
{
    uint64_t answer = 0;
    const kern_return_t result = scalarOf(kGetClockValue, &answer);
    if (result == KERN_SUCCESS)
        *value = int64_t(answer);
    return result;
}

kern_return_t ClockDeviceHelper::getClockScale(uint32_t* scale) const
{
    uint64_t answer = 0;
    kern_return_t result = scalarOf(kGetClockScale, &answer);
    if (result == KERN_SUCCESS && (answer == 0 || answer > INT32_MAX))
        result = kIOReturnBadArgument;  // a time scale is a positive 32-bit count
    if (result == KERN_SUCCESS)
        *scale = uint32_t(answer);
    return result;
}
