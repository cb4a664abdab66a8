// Contract of the board clock; its primary interrupt is the clock tick.
#pragma once

#include <stdint.h>

#include <DriverHelpers/InterruptDispatcher.h>
#include <DriverHelpers/VideoStandards.h>

namespace com_velnor_kdt_DriverHelpers {

class ClockInterface : public InterruptDispatcher {
public:
    // Latched at the last tick and never torn, so it may be read from any thread.
    virtual uint64_t getClockValue() const = 0;
    virtual uint64_t getClockScale() const = 0;
    virtual uint32_t getHardwareClockValue() const = 0;
    virtual uint32_t getHardwareClocksPerVsync(const VideoStandardEnum& standard) const = 0;
};

}  // namespace com_velnor_kdt_DriverHelpers
