// The stored HDMI monitor calibration: one preferences domain shared by every user of the computer.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

#include <cstdint>

// The domain. It is written for kCFPreferencesAnyUser on kCFPreferencesCurrentHost, synchronized for that scope
// before and after writing, and read through each user's standard search list, which includes those values.
extern const CFStringRef kHDMICalibrationDomain;

// Three arrays of kHDMICalibrationTableSize numbers, entry i the 10-bit output code for input code i.
extern const CFStringRef kHDMICalibrationRedLUTKey;
extern const CFStringRef kHDMICalibrationGreenLUTKey;
extern const CFStringRef kHDMICalibrationBlueLUTKey;
// A dictionary of kHDMICalibrationHueKey and kHDMICalibrationChromaKey, unsigned 32-bit numbers in the units of
// the RGB-lookup proc amp.
extern const CFStringRef kHDMICalibrationProcampsKey;
extern const CFStringRef kHDMICalibrationHueKey;
extern const CFStringRef kHDMICalibrationChromaKey;
// The video output's display-mode index used during the calibration (unsigned 32-bit).
extern const CFStringRef kHDMICalibrationOutputResolutionKey;

constexpr int kHDMICalibrationTableSize = 1024;
constexpr uint16_t kHDMICalibrationMaximumCode = 1023;
// Neutral chroma, contrast and brightness of the proc amp; the domain stores no contrast or brightness.
constexpr int64_t kHDMICalibrationNeutralProcamp = 5000;

// The stored form of a hue in hundredths of a degree: a negative angle is kept as 360 degrees plus the angle.
uint32_t HDMICalibrationStoredHue(int32_t hundredthsOfDegree);

// The file the system keeps the domain in (the any-user preferences folder), for code that copies or tests it
// directly. The caller releases it; NULL when the folder is unknown.
CFStringRef HDMICalibrationCopyFilePath(void);
