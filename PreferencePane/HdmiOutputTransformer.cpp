/*
 * Maps the calibrated HDMI mode to 0 and everything else, including null or a non-number, to 1.
 */
#include "HdmiOutputTransformer.h"

namespace {

constexpr int kHdmiModeCalibrated = 2;

}  // namespace

id HdmiOutputTransformer::transformedValue(id value)
{
    auto* number = dynamic_cast<NSNumber*>(value);
    return NSNumber::numberWithInt(number && number->intValue() == kHdmiModeCalibrated ? 0 : 1);
}
