// Slider position (0 to 800, unity at 400) to gain (0 to 8) and back: linear up to unity, linear above it.
#pragma once

#include <Foundation/NSValueTransformer.h>

class VolumeControlTransformer : public NSValueTransformer {
public:
    static double positionForGain(double gain);
    static double gainForPosition(double position);

    id transformedValue(id value) override;
    id reverseTransformedValue(id value) override;
};
