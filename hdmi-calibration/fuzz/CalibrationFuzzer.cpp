// libFuzzer entry of the calibration utility's file readers: QGF patterns, RGB dumps, calibration property lists.
#include "CalibrationFuzzTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    calibration_fuzz::run(data, size);
    return 0;
}
