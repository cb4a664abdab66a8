// Puts the stored HDMI monitor calibration back into the first box: three lookup tables and the proc amp.
#pragma once

#include <IOKit/IOKitLib.h>

#include <CoreFoundation/CoreFoundation.h>

#include <DriverHelpers/RGBLookupTypes.h>

#include <cstdint>

class CMonitorCalibrationUtility {
public:
    // Opens the RGB-lookup service of the first box in the finder's order. Nothing closes the connection: it
    // stays open until the process ends.
    CMonitorCalibrationUtility();

    bool OpenDeviceForMonitorCalibration();
    // Sends what is stored; nothing when no box was opened. The proc amp's result.
    bool LoadMonitorCalibration();
    // One colour's table, when the key holds an array of numbers.
    void LoadMonitorCalibrationColor(CFStringRef key, uint32_t selector);
    bool SendProcamp();

    // The table a stored value makes: false, and nothing to send, unless it is an array of numbers. Codes are
    // clamped to 0..1023, and entries past a shorter array are identity.
    static bool TableFromStoredValue(CFTypeRef value, RGBLookupUserClientTable& table);

    io_connect_t connection() const { return m_connect; }

private:
    io_connect_t m_connect = IO_OBJECT_NULL;
};
