// The calibration loader: nothing is printed, and a refused call is ignored.
#include "CMonitorCalibrationUtility.h"

#include "HDMICalibrationDomain.h"
#include "VlnDeviceFinder.h"

#include <mach/mach.h>

#include <algorithm>

namespace {

// A missing value or one that is not a number counts as 0, so callers can pass the result of a
// dictionary lookup straight in.
int64_t numberValue(CFTypeRef value)
{
    SInt64 number = 0;
    if (value && CFGetTypeID(value) == CFNumberGetTypeID())
        CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberSInt64Type, &number);
    return number;
}

bool isArrayOfNumbers(CFTypeRef value)
{
    // One element of another type rejects the whole array. An empty array passes, and
    // TableFromStoredValue then makes a full identity table from it.
    if (!value || CFGetTypeID(value) != CFArrayGetTypeID())
        return false;
    auto array = static_cast<CFArrayRef>(value);
    for (CFIndex i = 0; i < CFArrayGetCount(array); ++i) {
        if (CFGetTypeID(CFArrayGetValueAtIndex(array, i)) != CFNumberGetTypeID())
            return false;
    }
    return true;
}

}  // namespace

CMonitorCalibrationUtility::CMonitorCalibrationUtility()
{
    // The result is dropped here; LoadMonitorCalibration tells from m_connect whether a box was
    // opened.
    OpenDeviceForMonitorCalibration();
}

bool CMonitorCalibrationUtility::OpenDeviceForMonitorCalibration()
{
    VlnDeviceFinder finder(g_rgbLookupDeviceName);
    // Device 0 exists only when the finder's list is not empty.
    if (finder.getNumberOfDevices() == 0)
        return false;
    return IOServiceOpen(finder.getDeviceInfo(0)->service, mach_task_self(), 0, &m_connect) == KERN_SUCCESS;
}

bool CMonitorCalibrationUtility::LoadMonitorCalibration()
{
    if (m_connect == IO_OBJECT_NULL)
        return false;
    // Each colour stands alone: an unusable red table is passed over, and green, blue and the proc
    // amp are still sent.
    LoadMonitorCalibrationColor(kHDMICalibrationRedLUTKey, kRGBLookupSetRedLookupTable);
    LoadMonitorCalibrationColor(kHDMICalibrationGreenLUTKey, kRGBLookupSetGreenLookupTable);
    LoadMonitorCalibrationColor(kHDMICalibrationBlueLUTKey, kRGBLookupSetBlueLookupTable);
    return SendProcamp();
}

bool CMonitorCalibrationUtility::TableFromStoredValue(CFTypeRef value, RGBLookupUserClientTable& table)
{
    if (!isArrayOfNumbers(value))
        return false;
    auto array = static_cast<CFArrayRef>(value);
    // An array longer than the table is cut to its size.
    CFIndex stored = std::min<CFIndex>(CFArrayGetCount(array), kHDMICalibrationTableSize);
    for (CFIndex i = 0; i < kHDMICalibrationTableSize; ++i) {
        // The stored array {5, -3, 2000} gives 5, 0 and 1023 after the clamp; entry 3 has no
        // stored code and gets 3, entry 4 gets 4, and so on.
        int64_t code = i < stored ? numberValue(CFArrayGetValueAtIndex(array, i)) : i;
        table.entries[i] = uint16_t(std::clamp<int64_t>(code, 0, kHDMICalibrationMaximumCode));
    }
    return true;
}

void CMonitorCalibrationUtility::LoadMonitorCalibrationColor(CFStringRef key, uint32_t selector)
{
    // The preference is a copy owned here. The table takes its codes by value, so the copy can be
    // released before the send.
    CFPropertyListRef value = CFPreferencesCopyAppValue(key, kHDMICalibrationDomain);
    RGBLookupUserClientTable table;
    bool usable = TableFromStoredValue(value, table);
    if (value)
        CFRelease(value);
    if (usable)
        IOConnectCallStructMethod(m_connect, selector, &table, sizeof(table), nullptr, nullptr);
}

bool CMonitorCalibrationUtility::SendProcamp()
{
    CFPropertyListRef value = CFPreferencesCopyAppValue(kHDMICalibrationProcampsKey, kHDMICalibrationDomain);
    if (!value)
        return false;
    if (CFGetTypeID(value) != CFDictionaryGetTypeID()) {
        CFRelease(value);
        return false;
    }
    auto procamps = static_cast<CFDictionaryRef>(value);
    // Hue and chroma come from the dictionary, and a missing one is sent as 0. The last two
    // scalars are constants whatever is stored. The position in the array tells the driver which
    // is which, so the order must stay.
    const uint64_t scalars[] = {uint64_t(numberValue(CFDictionaryGetValue(procamps, kHDMICalibrationHueKey))),
                                uint64_t(numberValue(CFDictionaryGetValue(procamps, kHDMICalibrationChromaKey))),
                                uint64_t(kHDMICalibrationNeutralProcamp), uint64_t(kHDMICalibrationNeutralProcamp)};
    // The numbers are already in the array, so the dictionary is no longer needed.
    CFRelease(value);
    return IOConnectCallScalarMethod(m_connect, kRGBLookupSetProcamp, scalars, 4, nullptr, nullptr) == KERN_SUCCESS;
}
