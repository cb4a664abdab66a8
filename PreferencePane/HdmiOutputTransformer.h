// Turns the HDMI output mode into a flag for the interface: YES for every mode but 2 (RGB with the HDMI
// calibration), and for no value.
#pragma once

#include <Foundation/Foundation.h>

class HdmiOutputTransformer : public NSValueTransformer {
public:
    id transformedValue(id value) override;
    bool allowsReverseTransformation() const override { return false; }
};
