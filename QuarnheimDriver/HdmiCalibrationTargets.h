// What the RGB lookup controller hands on: calibration and proc amp to the video output controller, colour
// matrices to the HDMI output path. Either may be missing from a board driver that does not build it.
#pragma once

#include <stdint.h>

namespace com_velnor_kdt_Quarnheim {

// The video output controller's side.
class HdmiOutputCalibrationTarget {
public:
    virtual ~HdmiOutputCalibrationTarget() = default;
    virtual bool getForceHdmiOutputRgb() const = 0;
    virtual void setIsCalibrating(bool calibrating) = 0;
    virtual void setHdmiOutputProcamp(int hue, int chroma, int contrast, int brightness) = 0;
};

// The HDMI output path's side.
class HdmiColourMatrixTarget {
public:
    virtual ~HdmiColourMatrixTarget() = default;
    virtual void setYCbCrToRGBCoefficients(const uint16_t (*standardDefinition)[4],
                                           const uint16_t (*highDefinition)[4]) = 0;
    virtual void useDefaultYCbCrToRGBCoefficients(bool useDefault) = 0;
};

}  // namespace com_velnor_kdt_Quarnheim
