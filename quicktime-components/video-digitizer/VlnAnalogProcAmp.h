// The digitizer's picture controls, carried to the video input driver.
#pragma once

#include <QuickTime/QuickTime.h>

#include <VideoInputDriver/VideoInputUserClientTypes.h>

class VlnCaptureDevice;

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
