// The video input controller's tables: capture modes, the input standard by user scaling and mode, which source
// carries which standard, and the write engine's standard codes.
#include "VideoInputController.h"

namespace com_velnor_kdt_Quarnheim {

using namespace com_velnor_kdt_DriverHelpers;

namespace {

// These tables carry a capture mode from its index to the numbers that describe its input. A mode
// index gives a standard and a pixel format; the user's input standard and that mode standard then
// give the standard on the connector, where 40 means no scaling from another standard. With user
// row 1 and mode standard 4, the entry is 0, and row 0 of the source table accepts all five
// sources. The source table has a row 40 of zeros, so 40 may index it, while the write engine's
// codes stop at standard 38, so 40 must be resolved before that lookup.
constexpr VideoFormatEnum k2 = kVideoFormatYUV8BitB;
// The order of the mode rows is part of their meaning, because callers pick a mode by index. An
// even index has k2 and the odd one after it k3: index 9 is 9 / 2 = 4, the fifth standard
// (720p2398), with remainder 1 for k3. A new standard needs both rows and a larger kNumberOfModes.
// If the count grows without the rows, the language fills the tail with zeroed modes and reports
// no error.
constexpr VideoFormatEnum k3 = kVideoFormatYUV10BitB;

}  // namespace

// Two rows per standard: format 2, then format 3.
const VideoMode VideoInputController::g_aoVideoMode[kNumberOfModes] = {
    {kVideoStandardNTSC, k2}, {kVideoStandardNTSC, k3}, {kVideoStandardPAL, k2}, {kVideoStandardPAL, k3},
    {kVideoStandard720p50, k2}, {kVideoStandard720p50, k3}, {kVideoStandard720p5994, k2},
    {kVideoStandard720p5994, k3}, {kVideoStandard720p2398, k2}, {kVideoStandard720p2398, k3},
    {kVideoStandard720p25, k2}, {kVideoStandard720p25, k3}, {kVideoStandard720p2997, k2},
    {kVideoStandard720p2997, k3}, {kVideoStandard1080i50, k2}, {kVideoStandard1080i50, k3},
    {kVideoStandard1080i5994, k2}, {kVideoStandard1080i5994, k3}, {kVideoStandard1080PsF2398, k2},
    {kVideoStandard1080PsF2398, k3}, {kVideoStandard1080p2398, k2}, {kVideoStandard1080p2398, k3},
    {kVideoStandard1080p25, k2}, {kVideoStandard1080p25, k3}, {kVideoStandard1080p2997, k2},
    {kVideoStandard1080p2997, k3}, {kVideoStandard1080p24, k2}, {kVideoStandard1080p24, k3},
    {kVideoStandard1080p30, k2}, {kVideoStandard1080p30, k3},
};

// [user input standard][mode standard]: the standard the input carries; 40 for the mode's own standard.
const uint32_t VideoInputController::g_inputStandard[kUserInputStandardCount][kNumberOfVideoStandards] = {
    {0, 1, 40, 3, 4, 5, 6, 7, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 4,
     40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 34, 35, 36, 37, 38},
    {0, 1, 40, 1, 0, 1, 0, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40,
     40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40},
    {13, 14, 40, 14, 13, 14, 13, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40,
     40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40},
    {4, 3, 40, 3, 4, 3, 4, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 4,
     40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40},
    {6, 5, 40, 5, 6, 5, 6, 7, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40,
     40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 34, 35, 36, 37, 38},
};

// [standard 0 to 40][source]: composite, Y/C, component, SDI, HDMI.
const uint8_t VideoInputController::g_isSourceSupportedByResoluton[kNumberOfVideoStandards + 2]
                                                                  [kVideoInputSourceCount] = {
    {1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}, {0, 0, 0, 0, 0}, {0, 0, 1, 1, 1},  // 0-3
    {0, 0, 1, 1, 1}, {0, 0, 1, 1, 1}, {0, 0, 1, 1, 1}, {0, 0, 1, 1, 0},  // 4-7
    {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 1},  // 8-11
    {0, 0, 0, 0, 1}, {1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}, {0, 0, 0, 0, 0},  // 12-15
    {0, 0, 0, 0, 0}, {0, 0, 0, 0, 1}, {0, 0, 0, 0, 1}, {0, 0, 0, 0, 0},  // 16-19
    {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0},  // 20-23
    {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0},  // 24-27
    {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0},  // 28-31
    {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 1, 1}, {0, 0, 0, 1, 1},  // 32-35
    {0, 0, 0, 1, 1}, {0, 0, 0, 1, 1}, {0, 0, 0, 1, 1}, {0, 0, 0, 0, 0},  // 36-39
    {0, 0, 0, 0, 0},  // 40-40
};

// Bits 4-8 of the write engine's control 2 by standard.
const uint8_t VideoInputController::g_VWDMACTRL2_std[kNumberOfVideoStandards] = {
    16, 17, 17, 8, 6, 3, 5, 1, 2, 5, 31, 19, 18, 16, 17, 17, 31, 19, 18, 31,
    31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 0, 2, 4, 0, 4,
};

}  // namespace com_velnor_kdt_Quarnheim
