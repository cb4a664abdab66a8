// The digitizer's per-standard tables.
#include "VlnCaptureTables.h"

using namespace com_velnor_kdt_DriverHelpers;

namespace {

// Defines constant tables that tell, for a video standard's number, how its image is described,
// which pixel formats it is offered in and how fast it runs. Three of them are indexed by the
// standard, so its entries must sit at the same position in each. The frame rate found there then
// indexes the rates and time scales, which follow the order of InputFrameRateEnum.
constexpr ImageDescriptorParameters kNone = {};

// Supplies the quality and the depth of 24 that the described standards share. The list fills the
// struct by position, so its order must follow the members' order.
constexpr ImageDescriptorParameters row(uint16_t width, uint16_t height, uint8_t fields, uint8_t ordering,
    uint32_t apertureWidth, uint32_t apertureHeight, uint32_t hSpacing, uint32_t vSpacing, uint16_t primaries,
    uint16_t transfer, uint16_t matrix)
{
    return {codecLosslessQuality, width, height, 24, fields, ordering, apertureWidth, apertureHeight, hSpacing,
        vSpacing, primaries, transfer, matrix};
}

// Clean aperture and pixel spacing together give the picture's shape: 704 * 10 / 11 = 640 by 480
// is 4:3.
constexpr ImageDescriptorParameters kNtsc = row(720, 486, 2, 14, 704, 480, 10, 11, 6, 1, 6);
constexpr ImageDescriptorParameters kPal = row(720, 576, 2, 9, 702, 576, 59, 54, 5, 1, 6);
constexpr ImageDescriptorParameters k576p = row(720, 576, 1, 0, 702, 576, 59, 54, 5, 1, 6);
constexpr ImageDescriptorParameters k486p = row(720, 480, 1, 0, 704, 480, 10, 11, 6, 1, 6);
constexpr ImageDescriptorParameters k720p = row(1280, 720, 1, 0, 1248, 702, 1, 1, 1, 1, 1);
constexpr ImageDescriptorParameters k1080i = row(1920, 1080, 2, 9, 1888, 1062, 1, 1, 1, 1, 1);
constexpr ImageDescriptorParameters k1080p = row(1920, 1080, 1, 0, 1888, 1062, 1, 1, 1, 1, 1);

}  // namespace

// Positions 3, 4 and 19 to 21 share one 720p description; their rates differ in g_frameRateTable
// (50, 59.94, 23.98, 25 and 29.97).
const ImageDescriptorParameters g_imageDescriptorDynamicParametersTable[kNumberOfVideoStandards] = {
    kNtsc, kPal, kNone, k720p, k720p, k1080i, k1080i, k1080p, kNone, kNone,  // 0-9
    kNone, k576p, k486p, kNone, kNone, kNone, kNone, kNone, kNone, k720p,  // 10-19
    k720p, k720p, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone,  // 20-29
    kNone, kNone, kNone, kNone, k1080p, k1080p, k1080p, k1080p, k1080p,  // 30-38
};

// Formats 2 and 3 (8-bit and 10-bit Y'CbCr 4:2:2) of the standards that have a row above.
#define BOTH {0, 0, 1, 1, 0}
#define NO {0, 0, 0, 0, 0}
// Has to agree with the image table: 17 standards have a row there, and two formats each make 34
// modes.
const uint8_t g_listOfInputModesSupported[kNumberOfVideoStandards][kNumberOfVideoFormats] = {
    BOTH, BOTH, NO, BOTH, BOTH, BOTH, BOTH, BOTH, NO, NO,  // 0-9
    NO, BOTH, BOTH, NO, NO, NO, NO, NO, NO, BOTH,  // 10-19
    BOTH, BOTH, NO, NO, NO, NO, NO, NO, NO, NO,  // 20-29
    NO, NO, NO, NO, BOTH, BOTH, BOTH, BOTH, BOTH,  // 30-38
};
#undef BOTH
#undef NO

const OSType g_imageDescriptorCodecTypeTable[kNumberOfVideoFormats] = {'2vuy', 'v210', '2vuy', 'v210', '2vuy'};

// Filled even for standards whose image row is zero, so a rate here does not mean the standard is
// captured.
const InputFrameRateEnum g_frameRateTable[kNumberOfVideoStandards] = {
    kInputFrameRate2997, kInputFrameRate25, kInputFrameRate25, kInputFrameRate50, kInputFrameRate5994,  // 0-4
    kInputFrameRate25, kInputFrameRate2997, kInputFrameRate2398, kInputFrameRate25, kInputFrameRate2997,  // 5-9
    kInputFrameRate2398, kInputFrameRate50, kInputFrameRate5994, kInputFrameRate2997, kInputFrameRate25,  // 10-14
    kInputFrameRate25, kInputFrameRate2398, kInputFrameRate50, kInputFrameRate5994, kInputFrameRate2398,  // 15-19
    kInputFrameRate25, kInputFrameRate2997, kInputFrameRate25, kInputFrameRate2997, kInputFrameRate25,  // 20-24
    kInputFrameRate2997, kInputFrameRate2398, kInputFrameRate2398, kInputFrameRate2398, kInputFrameRate2398,  // 25-29
    kInputFrameRate25, kInputFrameRate25, kInputFrameRate25, kInputFrameRate25, kInputFrameRate2398,  // 30-34
    kInputFrameRate25, kInputFrameRate2997, kInputFrameRate24, kInputFrameRate30,  // 35-38
};

// 16.16 fixed point: 0x0017FAE1 is 23 + 64225 / 65536, about 23.98.
const Fixed g_framesPerSecondTable[kInputFrameRateCount] = {
    0x0017FAE1, 0x00190000, 0x001DF851, 0x00320000, 0x003BF0A3, 0x00180000, 0x001E0000};
// A hundred times the rate, so one frame lasts 100 units at its own scale.
const TimeScale g_videoTimeScaleTable[kInputFrameRateCount] = {2398, 2500, 2997, 5000, 5994, 2400, 3000};

// Keeps positions 0, 2, 5 and 7, so the steps alternate between 2 and 3 frames, also across the
// wrap.
const uint8_t g_720p2398DropFrame[kCadenceLength] = {0, 1, 0, 1, 1, 0, 1, 0, 1, 1};
const uint8_t g_720pHalfFrameRate[kCadenceLength] = {0, 1, 0, 1, 0, 1, 0, 1, 0, 1};
