// The gain sliders' mapping: the lower half from silence to unity, the upper half from unity to 8.
#include "VolumeControlTransformer.h"

#include <Foundation/Foundation.h>

double VolumeControlTransformer::positionForGain(double gain)
{
    return gain > 1.0 ? (gain - 1.0) / 7.0 * 400.0 + 400.0 : gain * 400.0;
}

double VolumeControlTransformer::gainForPosition(double position)
{
    return position > 400.0 ? (position - 400.0) / 400.0 * 7.0 + 1.0 : position / 400.0;
}

id VolumeControlTransformer::transformedValue(id value)
{
    auto* number = dynamic_cast<NSNumber*>(value);
    return NSNumber::numberWithDouble(number ? positionForGain(number->doubleValue()) : 0.0);
}

id VolumeControlTransformer::reverseTransformedValue(id value)
{
    auto* number = dynamic_cast<NSNumber*>(value);
    return NSNumber::numberWithDouble(number ? gainForPosition(number->doubleValue()) : 0.0);
}
