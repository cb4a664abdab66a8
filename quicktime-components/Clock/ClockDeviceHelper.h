// The clock component's connection to the clock driver's user client: the board clock and its units per second.
#pragma once

#include "VlnUserClientConnection.h"

class ClockDeviceHelper {
public:
    // Opens a connection on `service` (which stays the finder's); the IOKit result.
    kern_return_t init(io_service_t service);
    kern_return_t getClockValue(int64_t* value) const;
    kern_return_t getClockScale(uint32_t* scale) const;

private:
    kern_return_t scalarOf(uint32_t selector, uint64_t* value) const;

    VlnUserClientConnection m_connection;
};
