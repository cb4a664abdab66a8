// The clock component's connection to the clock driver's user client: the board clock and its units per second.
#pragma once

#include <IOKit/IOKitLib.h>

class ClockDeviceHelper {
public:
    ClockDeviceHelper() = default;
    ~ClockDeviceHelper();
    ClockDeviceHelper(const ClockDeviceHelper&) = delete;
    ClockDeviceHelper& operator=(const ClockDeviceHelper&) = delete;

    // Opens a connection on `service` (which stays the finder's); the IOKit result.
    kern_return_t init(io_service_t service);
    kern_return_t getClockValue(int64_t* value) const;
    kern_return_t getClockScale(uint32_t* scale) const;

private:
    kern_return_t scalarOf(uint32_t selector, uint64_t* value) const;

    io_service_t m_service = IO_OBJECT_NULL;
    io_connect_t m_connection = IO_OBJECT_NULL;
};
