// Records and selector numbers of the RGB-lookup service, shared with the calibration program.
#pragma once

#include <stddef.h>
#include <stdint.h>

// One colour's lookup table: entry i is the output level for input level i (low 10 bits used).
struct RGBLookupUserClientTable {
    uint16_t entries[1024];
};

static_assert(sizeof(RGBLookupUserClientTable) == 2048);

// The HDMI transmitter's two YCbCr-to-RGB matrices, 3 rows of 4 coefficients each, standard definition first.
struct RGBLookupUserClientYCbCrToRGBCoefficientsForAD9889B {
    uint16_t standardDefinition[3][4];
    uint16_t highDefinition[3][4];
};

static_assert(sizeof(RGBLookupUserClientYCbCrToRGBCoefficientsForAD9889B) == 48);
static_assert(offsetof(RGBLookupUserClientYCbCrToRGBCoefficientsForAD9889B, standardDefinition) == 0 &&
              offsetof(RGBLookupUserClientYCbCrToRGBCoefficientsForAD9889B, highDefinition) == 24);

enum RGBLookupUserClientMethodEnum : uint32_t {
    kRGBLookupValidateUserSettings = 0,
    kRGBLookupSetIsCalibrating = 1,
    kRGBLookupSetProcamp = 2,
    kRGBLookupGetRedLookupTable = 3,
    kRGBLookupSetRedLookupTable = 4,
    kRGBLookupGetGreenLookupTable = 5,
    kRGBLookupSetGreenLookupTable = 6,
    kRGBLookupGetBlueLookupTable = 7,
    kRGBLookupSetBlueLookupTable = 8,
    kRGBLookupSetYCbCrToRGBCoefficients = 9,
    kRGBLookupNumberOfMethods = 10,
};
