// The digitizer's picture controls.
#include "VlnAnalogProcAmp.h"

#include "VlnCaptureDevice.h"

namespace {

constexpr UInt16 kMiddle = 0x7FFF;

}  // namespace

OSErr VlnAnalogProcAmp::init(VlnCaptureDevice* device)
{
    if (!device)
        return qtParamErr;
    m_device = device;
    return noErr;
}

OSErr VlnAnalogProcAmp::set(UInt32 control, UInt16 value)
{
    return m_device->setProcAmp(control, value) == noErr ? OSErr(noErr) : OSErr(digiUnimpErr);
}

OSErr VlnAnalogProcAmp::get(UInt32 control, UInt16* value)
{
    return m_device->getProcAmp(control, value) == noErr ? OSErr(noErr) : OSErr(digiUnimpErr);
}

// The driver's own defaults where it has them; a failure leaves that value as the driver gave it.
OSErr VlnAnalogProcAmp::getDefaults(UInt16* black, UInt16* white, UInt16* brightness, UInt16* hue,
    UInt16* saturation, UInt16* contrast, UInt16* sharpness)
{
    m_device->getDefaultProcAmp(kVideoInputProcAmpBrightness, brightness);
    m_device->getDefaultProcAmp(kVideoInputProcAmpHue, hue);
    m_device->getDefaultProcAmp(kVideoInputProcAmpSaturation, saturation);
    m_device->getDefaultProcAmp(kVideoInputProcAmpContrast, contrast);
    *black = kMiddle;
    *white = kMiddle;
    *sharpness = kMiddle;
    return noErr;
}
