// The clock component's connection to the clock driver's user client.
#include "ClockDeviceHelper.h"

namespace {

// Selectors pick the driver's method by number, so these values must match the driver's own
// numbering.
enum : uint32_t { kGetClockValue = 0, kGetClockScale = 1 };

}  // namespace

kern_return_t ClockDeviceHelper::init(io_service_t service)
{
    return m_connection.open(service);
}

kern_return_t ClockDeviceHelper::scalarOf(uint32_t selector, uint64_t* value) const
{
    // Goes in as the room for answers and comes back as the number delivered, which is why success
    // alone does not prove that *value was filled.
    uint32_t outputs = 1;
    const kern_return_t result = IOConnectCallScalarMethod(m_connection.get(), selector, nullptr, 0, value, &outputs);
    if (result == KERN_SUCCESS && outputs != 1)
        return kIOReturnUnderrun;
    return result;
}

kern_return_t ClockDeviceHelper::getClockValue(int64_t* value) const
{
    uint64_t answer = 0;
    const kern_return_t result = scalarOf(kGetClockValue, &answer);
    // The caller's variable is written only on success.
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
    // The range check above makes this narrowing lossless: 2147483647 passes, 2147483648 is
    // refused.
    if (result == KERN_SUCCESS)
        *scale = uint32_t(answer);
    return result;
}
