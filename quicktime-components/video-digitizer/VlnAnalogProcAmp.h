// The digitizer's picture controls, carried to the video input driver.
#pragma once

#include <QuickTime/QuickTime.h>

class VlnCaptureDevice;

// The controls the digitizer knows; the driver takes brightness to contrast only.
enum VideoInputUserClienProcAmpEnum : UInt32 {
    kProcAmpBrightness = 0,
    kProcAmpHue = 1,
    kProcAmpSaturation = 2,
    kProcAmpContrast = 3,
    kProcAmpSharpness = 4,
    kProcAmpBlackLevel = 5,
    kProcAmpWhiteLevel = 6,
};

class VlnAnalogProcAmp {
public:
    OSErr init(VlnCaptureDevice* device);
    // A control the driver refuses is digiUnimpErr.
    OSErr set(UInt32 control, UInt16 value);
    OSErr get(UInt32 control, UInt16* value);
    OSErr getDefaults(UInt16* black, UInt16* white, UInt16* brightness, UInt16* hue, UInt16* saturation,
        UInt16* contrast, UInt16* sharpness);

private:
    VlnCaptureDevice* m_device = nullptr;
};
