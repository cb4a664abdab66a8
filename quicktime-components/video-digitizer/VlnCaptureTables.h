// The digitizer's per-standard tables: which driver capture modes it offers, how each one's image is described,
// its frame rate and time scale, and the cadences that bring 720p captured at 59.94 or 50 back to its own rate.
#pragma once

#include <QuickTime/QuickTime.h>

#include <DriverHelpers/VideoStandards.h>

#include <cstdint>

// One row per video standard; all zero for a standard the digitizer does not capture.
struct ImageDescriptorParameters {
    uint32_t spatialQuality;
    uint16_t width;
    uint16_t height;
    uint16_t depth;
    uint8_t fieldCount;
    uint8_t fieldOrdering;
    uint32_t cleanApertureWidth;
    uint32_t cleanApertureHeight;
    uint32_t horizontalSpacing;
    uint32_t verticalSpacing;
    uint16_t colorPrimaries;
    uint16_t transferFunction;
    uint16_t matrix;
};

// Frame rates of the inputs, as g_frameRateTable numbers them.
enum InputFrameRateEnum : uint8_t {
    kInputFrameRate2398 = 0,
    kInputFrameRate25 = 1,
    kInputFrameRate2997 = 2,
    kInputFrameRate50 = 3,
    kInputFrameRate5994 = 4,
    kInputFrameRate24 = 5,
    kInputFrameRate30 = 6,
    kInputFrameRateCount = 7,
};

constexpr int kCadenceLength = 10;

inline short VlnRectWidth(const Rect& r)
{
    return static_cast<short>(r.right - r.left);
}

inline short VlnRectHeight(const Rect& r)
{
    return static_cast<short>(r.bottom - r.top);
}

extern const uint8_t g_listOfInputModesSupported[com_velnor_kdt_DriverHelpers::kNumberOfVideoStandards]
                                                [com_velnor_kdt_DriverHelpers::kNumberOfVideoFormats];
extern const OSType g_imageDescriptorCodecTypeTable[com_velnor_kdt_DriverHelpers::kNumberOfVideoFormats];
extern const InputFrameRateEnum g_frameRateTable[com_velnor_kdt_DriverHelpers::kNumberOfVideoStandards];
extern const ImageDescriptorParameters
    g_imageDescriptorDynamicParametersTable[com_velnor_kdt_DriverHelpers::kNumberOfVideoStandards];
extern const Fixed g_framesPerSecondTable[kInputFrameRateCount];
extern const TimeScale g_videoTimeScaleTable[kInputFrameRateCount];
// 1 drops the frame at that position: 59.94 to 23.98 keeps 4 of 10, the other keeps every other frame.
extern const uint8_t g_720p2398DropFrame[kCadenceLength];
extern const uint8_t g_720pHalfFrameRate[kCadenceLength];
