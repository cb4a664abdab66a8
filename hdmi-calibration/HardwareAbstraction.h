// What the wizard asks of the box: lookup tables, proc amp, colour-space coefficients, the calibrating flag and
// the test-pattern output.
#pragma once

#include "DisplayMode.h"

#include <DriverHelpers/RGBLookupTypes.h>

#include <string>
#include <vector>

class HardwareAbstraction {
public:
    virtual ~HardwareAbstraction() = default;

    virtual bool displayPattern(const std::string& path) = 0;
    virtual void sendRedLUT(const RGBLookupUserClientTable& red, const RGBLookupUserClientTable& green,
                            const RGBLookupUserClientTable& blue) = 0;
    virtual void sendSDCoefficients(const RGBLookupUserClientYCbCrToRGBCoefficientsForAD9889B& coefficients) = 0;
    virtual void setHue(uint32_t hue, uint32_t chroma, uint32_t contrast, uint32_t brightness) = 0;
    virtual void setIsCalibrating(bool calibrating) = 0;
    // True when the box's HDMI lookup is on; otherwise false, with the reason appended when there is one.
    virtual bool validateUserSettingsGetErrorString(std::string& error) = 0;

    virtual bool setResolution(int modeIndex) = 0;
    virtual void closeOutput() = 0;
    virtual bool refreshOutput() = 0;
    virtual const std::vector<DisplayMode>& getDisplayModes() const = 0;
    virtual bool setOutputToBlack() = 0;
};
