// The sampling-rate check both audio controllers make against their own support tables.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <IOKit/IOLib.h>

#include <DriverHelpers/ControllerTypes.h>

namespace com_velnor_kdt_Quarnheim {

// A rate beyond the table is refused with a log line naming the controller.
template <size_t N>
bool isSamplingRateInTable(const uint8_t (&table)[N], com_velnor_kdt_DriverHelpers::AudioSamplingRateEnum rate,
                           const char* controller)
{
    if (rate >= N) {
        IOLog("%s::isAudioSamplingRateSupported - sampling rate %u out of range\n", controller, rate);
        return false;
    }
    return table[rate] != 0;
}

}  // namespace com_velnor_kdt_Quarnheim
