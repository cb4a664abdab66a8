// Names of the calibration domain and its keys, and the hue's stored form.
#include "HDMICalibrationDomain.h"

#include <CoreFoundation/HL40Preferences.h>

// Defines the strings that identify the stored calibration, brings a hue into a single turn, and
// builds the path of the domain's property list.
const CFStringRef kHDMICalibrationDomain = CFSTR("com.velnor.HDMICalibration");
const CFStringRef kHDMICalibrationRedLUTKey = CFSTR("redLUT");
const CFStringRef kHDMICalibrationGreenLUTKey = CFSTR("greenLUT");
const CFStringRef kHDMICalibrationBlueLUTKey = CFSTR("blueLUT");
const CFStringRef kHDMICalibrationProcampsKey = CFSTR("procamps");
const CFStringRef kHDMICalibrationHueKey = CFSTR("hue");
const CFStringRef kHDMICalibrationChromaKey = CFSTR("chroma");
const CFStringRef kHDMICalibrationOutputResolutionKey = CFSTR("outputResolution");

uint32_t HDMICalibrationStoredHue(int32_t hundredthsOfDegree)
{
    constexpr int32_t fullTurn = 36000;
    // The remainder keeps the sign of the dividend, so a negative one needs a turn added: -9000
    // gives 27000, 45000 gives 9000, and -36000 gives 0.
    int32_t angle = hundredthsOfDegree % fullTurn;
    return uint32_t(angle < 0 ? angle + fullTurn : angle);
}

CFStringRef HDMICalibrationCopyFilePath(void)
{
    CFStringRef folder = HL40PreferencesCopyFolder(kCFPreferencesAnyUser);
    if (!folder)
        return nullptr;
    CFStringRef path = CFStringCreateWithFormat(kCFAllocatorDefault, nullptr, CFSTR("%@/%@.plist"), folder,
                                                kHDMICalibrationDomain);
    // The folder is owned here and is released whether or not the path was created.
    CFRelease(folder);
    return path;
}
