// Contract of the board's RGB lookup controller: HDMI output lookup tables, proc amp and colour matrices.
#pragma once

#include <stdint.h>

#include <DriverHelpers/RGBLookupTypes.h>

namespace com_velnor_kdt_DriverHelpers {

class RGBLookupInterface {
public:
    virtual ~RGBLookupInterface() = default;

    // Whether the tables take effect: the HDMI output is forced to RGB, and the lookup is enabled.
    virtual void validateUserSettings(uint64_t* forceHdmiOutputRgb, uint64_t* rgbLookupEnabled) const = 0;
    virtual void setIsCalibrating(uint64_t calibrating) = 0;
    virtual void setProcamp(int hue, int chroma, int contrast, int brightness) = 0;
    virtual void getRedLookupTable(RGBLookupUserClientTable* table) const = 0;
    virtual void setRedLookupTable(const RGBLookupUserClientTable& table) = 0;
    virtual void getGreenLookupTable(RGBLookupUserClientTable* table) const = 0;
    virtual void setGreenLookupTable(const RGBLookupUserClientTable& table) = 0;
    virtual void getBlueLookupTable(RGBLookupUserClientTable* table) const = 0;
    virtual void setBlueLookupTable(const RGBLookupUserClientTable& table) = 0;
    virtual void setYCbCrToRGBCoefficients(const uint16_t (*standardDefinition)[4],
                                           const uint16_t (*highDefinition)[4]) = 0;
};

}  // namespace com_velnor_kdt_DriverHelpers
