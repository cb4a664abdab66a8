// The video digitizer component: one instance at a time, over the first box the device finder lists. The instance
// is the component's storage; it owns the capture engine, the driver client and the picture controls.
#pragma once

#include <QuickTime/QuickTime.h>

#include <VlnDeviceFinder.h>

#include "VlnAnalogProcAmp.h"
#include "VlnCaptureDevice.h"
#include "VlnCaptureEngin.h"

class VlnVideoDigitizer {
public:
    // Throws the first failing step's code as a long.
    explicit VlnVideoDigitizer(ComponentInstance instance);
    ~VlnVideoDigitizer();
    VlnVideoDigitizer(const VlnVideoDigitizer&) = delete;
    VlnVideoDigitizer& operator=(const VlnVideoDigitizer&) = delete;

    VlnCaptureEngin& engine() { return m_engine; }
    VlnCaptureDevice& device() { return m_device; }
    VlnAnalogProcAmp& procAmp() { return m_procAmp; }

    OSErr getDigitizerInfo(DigitizerInfo* info);
    OSErr getCurrentFlags(long* inputCurrentFlags, long* outputCurrentFlags) const;
    OSErr getDeviceNameAndFlags(Str255 name, UInt32* flags) const;
    OSErr getCompressionTypes(VDCompressionListHandle list) const;

private:
    ComponentInstance m_instance;
    OSType m_subtype = 0;
    VlnDeviceFinder m_finder;
    VlnCaptureEngin m_engine;
    VlnCaptureDevice m_device;
    VlnAnalogProcAmp m_procAmp;
    UInt32 m_inputCurrentFlags = 0;
    UInt32 m_outputCurrentFlags = 0;
};
