// The video output controller's tables: buffer, main and secondary modes, the automatic and fixed output
// resolutions, the read engines' standard codes, the analog timing generator words and the proc amp's sine.
#include "VideoOutputController.h"

namespace com_velnor_kdt_Quarnheim {

using namespace com_velnor_kdt_DriverHelpers;

namespace {

// Supplies the constant data that turns a mode row or a video standard into an output mode or
// register fields. The buffer and main mode tables run in parallel, so one row number finds the
// material in the first and the picture that plays it in the second: row 4 is DVPAL in one and PAL
// in the other. The secondary modes have a numbering of their own. The standard code and analog
// timing tables are indexed by the number of a standard, so their rows must move with the
// enumeration. A row left out at the end would be filled with zeros without an error.
constexpr VideoFormatEnum k2 = kVideoFormatYUV8BitB;
// The second format of each pair in the mode tables. Rows 44 to 51, the 2K and 1K standards, exist
// in the first format only, so an odd row number does not always mean this one: row 45 still has
// the first. The 1080p pairs start again at row 52, an even number, which keeps the first format
// on even rows throughout. A main mode row has the same format as the buffer row it belongs to, so
// the two tables must be extended together and at the same place.
constexpr VideoFormatEnum k3 = kVideoFormatYUV10BitB;

}  // namespace

// Row pairs: format 2 then format 3 of one standard.
const VideoMode VideoOutputController::g_bufferVideoModeArray[kBufferVideoModeCount] = {
    {kVideoStandardNTSC, k2}, {kVideoStandardNTSC, k3}, {kVideoStandardPAL, k2}, {kVideoStandardPAL, k3},
    {kVideoStandardDVPAL, k2}, {kVideoStandardDVPAL, k3}, {kVideoStandard720p50, k2}, {kVideoStandard720p50, k3},
    {kVideoStandard720p5994, k2}, {kVideoStandard720p5994, k3}, {kVideoStandard1080i50, k2},
    {kVideoStandard1080i50, k3}, {kVideoStandard1080i5994, k2}, {kVideoStandard1080i5994, k3},
    {kVideoStandard1080PsF2398, k2}, {kVideoStandard1080PsF2398, k3}, {kVideoStandard1080PsF25, k2},
    {kVideoStandard1080PsF25, k3}, {kVideoStandard1080PsF2997, k2}, {kVideoStandard1080PsF2997, k3},
    {kVideoStandard486p2398, k2}, {kVideoStandard486p2398, k3}, {kVideoStandard576p25, k2},
    {kVideoStandard576p25, k3}, {kVideoStandard486p2997, k2}, {kVideoStandard486p2997, k3},
    {kVideoStandardNTSC16x9, k2}, {kVideoStandardNTSC16x9, k3}, {kVideoStandardPAL16x9, k2},
    {kVideoStandardPAL16x9, k3}, {kVideoStandardDVPAL16x9, k2}, {kVideoStandardDVPAL16x9, k3},
    {kVideoStandard486p2398_16x9, k2}, {kVideoStandard486p2398_16x9, k3}, {kVideoStandard576p25_16x9, k2},
    {kVideoStandard576p25_16x9, k3}, {kVideoStandard486p2997_16x9, k2}, {kVideoStandard486p2997_16x9, k3},
    {kVideoStandard720p2398, k2}, {kVideoStandard720p2398, k3}, {kVideoStandard720p25, k2},
    {kVideoStandard720p25, k3}, {kVideoStandard720p2997, k2}, {kVideoStandard720p2997, k3},
    {kVideoStandard2K2x1_2398, k2}, {kVideoStandard2K16x9_2398, k2}, {kVideoStandard1K2x1_2398, k2},
    {kVideoStandard1K16x9_2398, k2}, {kVideoStandard2K2x1_25, k2}, {kVideoStandard2K16x9_25, k2},
    {kVideoStandard1K2x1_25, k2}, {kVideoStandard1K16x9_25, k2}, {kVideoStandard1080p2398, k2},
    {kVideoStandard1080p2398, k3}, {kVideoStandard1080p25, k2}, {kVideoStandard1080p25, k3},
    {kVideoStandard1080p2997, k2}, {kVideoStandard1080p2997, k3}, {kVideoStandard1080p24, k2},
    {kVideoStandard1080p24, k3}, {kVideoStandard1080p30, k2}, {kVideoStandard1080p30, k3},
};

// Row by row the output mode that plays the buffer row's material when the resolution is automatic.
const VideoMode VideoOutputController::g_mainVideoModeArray[kBufferVideoModeCount] = {
    {kVideoStandardNTSC, k2}, {kVideoStandardNTSC, k3}, {kVideoStandardPAL, k2}, {kVideoStandardPAL, k3},
    {kVideoStandardPAL, k2}, {kVideoStandardPAL, k3}, {kVideoStandard720p50, k2}, {kVideoStandard720p50, k3},
    {kVideoStandard720p5994, k2}, {kVideoStandard720p5994, k3}, {kVideoStandard1080i50, k2},
    {kVideoStandard1080i50, k3}, {kVideoStandard1080i5994, k2}, {kVideoStandard1080i5994, k3},
    {kVideoStandard1080PsF2398, k2}, {kVideoStandard1080PsF2398, k3}, {kVideoStandard1080PsF25, k2},
    {kVideoStandard1080PsF25, k3}, {kVideoStandard1080PsF2997, k2}, {kVideoStandard1080PsF2997, k3},
    {kVideoStandard486p5994, k2}, {kVideoStandard486p5994, k3}, {kVideoStandard576p50, k2},
    {kVideoStandard576p50, k3}, {kVideoStandard486p5994, k2}, {kVideoStandard486p5994, k3},
    {kVideoStandardNTSC, k2}, {kVideoStandardNTSC, k3}, {kVideoStandardPAL, k2}, {kVideoStandardPAL, k3},
    {kVideoStandardPAL, k2}, {kVideoStandardPAL, k3}, {kVideoStandard486p5994, k2}, {kVideoStandard486p5994, k3},
    {kVideoStandard576p50, k2}, {kVideoStandard576p50, k3}, {kVideoStandard486p5994, k2},
    {kVideoStandard486p5994, k3}, {kVideoStandard720p5994, k2}, {kVideoStandard720p5994, k3},
    {kVideoStandard720p50, k2}, {kVideoStandard720p50, k3}, {kVideoStandard720p5994, k2},
    {kVideoStandard720p5994, k3}, {kVideoStandard1080PsF2398, k2}, {kVideoStandard1080PsF2398, k2},
    {kVideoStandard1080PsF2398, k2}, {kVideoStandard1080PsF2398, k2}, {kVideoStandard1080PsF25, k2},
    {kVideoStandard1080PsF25, k2}, {kVideoStandard1080PsF25, k2}, {kVideoStandard1080PsF25, k2},
    {kVideoStandard1080p2398, k2}, {kVideoStandard1080p2398, k3}, {kVideoStandard1080p25, k2},
    {kVideoStandard1080p25, k3}, {kVideoStandard1080p2997, k2}, {kVideoStandard1080p2997, k3},
    {kVideoStandard1080p24, k2}, {kVideoStandard1080p24, k3}, {kVideoStandard1080p30, k2},
    {kVideoStandard1080p30, k3},
};

// Read by connectorStandard for any routing other than main, with an index unrelated to the buffer
// rows: row 4 here is 1080PsF2398 in the first format. It offers three standards, each in both
// formats, and all of them are interlaced or segmented. The SDI update relies on that when it
// falls back to the secondary picture for 486p5994 or 576p50, so a progressive standard definition
// row added here would defeat the fallback. Caption insertion likewise meets only its first two
// classes when a connector shows the secondary picture and a mode is selected.
const VideoMode VideoOutputController::g_secondaryVideoModeArray[kSecondaryVideoModeCount] = {
    {kVideoStandardNTSC, k2}, {kVideoStandardNTSC, k3}, {kVideoStandardPAL, k2},
    {kVideoStandardPAL, k3}, {kVideoStandard1080PsF2398, k2}, {kVideoStandard1080PsF2398, k3},
};

// [user output standard][buffer standard]: the main standard; 40 for none.
const uint32_t VideoOutputController::g_primaryOutputResolution[kUserOutputStandardCount][kNumberOfVideoStandards] = {
    {12, 11, 11, 11, 12, 11, 12, 12, 11, 12, 12, 11, 12, 12, 11, 11, 12, 11, 12, 12,
     11, 12, 11, 12, 11, 12, 12, 12, 12, 12, 11, 11, 11, 11, 12, 11, 12, 40, 40},
    {4, 3, 3, 3, 4, 3, 4, 4, 3, 4, 4, 3, 4, 4, 3, 3, 4, 3, 4, 4,
     3, 4, 3, 4, 3, 4, 4, 4, 4, 4, 3, 3, 3, 3, 4, 3, 4, 40, 40},
    {6, 5, 5, 5, 6, 5, 6, 7, 8, 9, 34, 5, 6, 6, 5, 5, 34, 5, 6, 34,
     8, 9, 8, 9, 8, 9, 34, 34, 34, 34, 35, 35, 35, 35, 34, 35, 36, 37, 38},
    {6, 5, 5, 5, 6, 5, 6, 6, 8, 9, 6, 5, 6, 6, 5, 5, 6, 5, 6, 6,
     8, 9, 8, 9, 8, 9, 6, 6, 6, 6, 8, 8, 8, 8, 6, 35, 36, 37, 38},
};

// Bits 4-8 of a read engine's control 2 by standard; 31 for a standard the outputs cannot play.
const uint32_t VideoOutputController::g_readDMAvideoStandardLookup[kNumberOfVideoStandards + 1] = {
    16, 17, 17, 8, 6, 3, 5, 1, 3, 5, 31, 19, 18, 16, 17, 17, 31, 19, 18, 31,
    31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 0, 2, 4, 0, 4, 0,
};

// Columns c0 to c8 of the analog timing generator by standard; 255 throughout where the output drives nothing.
const uint32_t VideoOutputController::g_analogVideoOutputCrtcTable[kNumberOfVideoStandards][kAnalogCrtcColumns] = {
    {64, 64, 255, 3, 255, 255, 255, 4, 4},  // 0
    {48, 64, 255, 2, 255, 255, 255, 3, 3},  // 1
    {48, 64, 255, 2, 255, 255, 255, 3, 3},  // 2
    {396, 40, 1980, 5, 260, 1540, 255, 6, 255},  // 3
    {66, 40, 1650, 5, 260, 1540, 255, 6, 255},  // 4
    {480, 44, 2640, 5, 132, 2112, 1012, 3, 3},  // 5
    {40, 44, 2200, 5, 132, 2112, 1012, 3, 3},  // 6
    {590, 44, 2750, 5, 132, 2112, 1012, 3, 3},  // 7
    {480, 44, 2640, 5, 132, 2112, 1012, 3, 3},  // 8
    {40, 44, 2200, 5, 132, 2112, 1012, 3, 3},  // 9
    {255, 255, 255, 255, 255, 255, 255, 255, 255},  // 10
    {255, 255, 255, 255, 255, 255, 255, 255, 255},  // 11
    {255, 255, 255, 255, 255, 255, 255, 255, 255},  // 12
    {64, 64, 255, 3, 255, 255, 255, 4, 4},  // 13
    {48, 64, 255, 2, 255, 255, 255, 3, 3},  // 14
    {48, 64, 255, 2, 255, 255, 255, 3, 3},  // 15
    {255, 255, 255, 255, 255, 255, 255, 255, 255},  // 16
    {255, 255, 255, 255, 255, 255, 255, 255, 255},  // 17
    {255, 255, 255, 255, 255, 255, 255, 255, 255},  // 18
    {2541, 40, 4125, 5, 260, 1540, 255, 6, 255},  // 19
    {2376, 40, 3960, 5, 260, 1540, 255, 6, 255},  // 20
    {1716, 40, 3300, 5, 260, 1540, 255, 6, 255},  // 21
    {255, 255, 255, 255, 255, 255, 255, 255, 255},  // 22
    {255, 255, 255, 255, 255, 255, 255, 255, 255},  // 23
    {255, 255, 255, 255, 255, 255, 255, 255, 255},  // 24
    {255, 255, 255, 255, 255, 255, 255, 255, 255},  // 25
    {255, 255, 255, 255, 255, 255, 255, 255, 255},  // 26
    {255, 255, 255, 255, 255, 255, 255, 255, 255},  // 27
    {255, 255, 255, 255, 255, 255, 255, 255, 255},  // 28
    {255, 255, 255, 255, 255, 255, 255, 255, 255},  // 29
    {255, 255, 255, 255, 255, 255, 255, 255, 255},  // 30
    {255, 255, 255, 255, 255, 255, 255, 255, 255},  // 31
    {255, 255, 255, 255, 255, 255, 255, 255, 255},  // 32
    {255, 255, 255, 255, 255, 255, 255, 255, 255},  // 33
    {255, 255, 255, 255, 255, 255, 255, 255, 255},  // 34
    {255, 255, 255, 255, 255, 255, 255, 255, 255},  // 35
    {255, 255, 255, 255, 255, 255, 255, 255, 255},  // 36
    {255, 255, 255, 255, 255, 255, 255, 255, 255},  // 37
    {255, 255, 255, 255, 255, 255, 255, 255, 255},  // 38
};

// 256 x sin(2 pi i / 1024), with the peaks flattened, and four zeros past the end.
const int32_t VideoOutputController::g_sinLUT[kSinTableSize] = {
    0, 1, 3, 4, 6, 7, 9, 10, 12, 14, 15, 17, 18, 20, 21, 23,
    25, 26, 28, 29, 31, 32, 34, 36, 37, 39, 40, 42, 43, 45, 46, 48,
    49, 51, 53, 54, 56, 57, 59, 60, 62, 63, 65, 66, 68, 69, 71, 72,
    74, 75, 77, 78, 80, 81, 83, 84, 86, 87, 89, 90, 92, 93, 95, 96,
    97, 99, 100, 102, 103, 105, 106, 108, 109, 110, 112, 113, 115, 116, 117, 119,
    120, 122, 123, 124, 126, 127, 128, 130, 131, 132, 134, 135, 136, 138, 139, 140,
    142, 143, 144, 146, 147, 148, 149, 151, 152, 153, 155, 156, 157, 158, 159, 161,
    162, 163, 164, 166, 167, 168, 169, 170, 171, 173, 174, 175, 176, 177, 178, 179,
    181, 182, 183, 184, 185, 186, 187, 188, 189, 190, 191, 192, 193, 194, 195, 196,
    197, 198, 199, 200, 201, 202, 203, 204, 205, 206, 207, 208, 209, 210, 211, 211,
    212, 213, 214, 215, 216, 217, 217, 218, 219, 220, 221, 221, 222, 223, 224, 225,
    225, 226, 227, 227, 228, 229, 230, 230, 231, 232, 232, 233, 234, 234, 235, 235,
    236, 237, 237, 238, 238, 239, 239, 240, 241, 241, 242, 242, 243, 243, 244, 244,
    244, 245, 245, 246, 246, 247, 247, 247, 248, 248, 249, 249, 249, 250, 250, 250,
    251, 251, 251, 251, 252, 252, 252, 252, 253, 253, 253, 253, 254, 254, 254, 254,
    254, 254, 255, 255, 255, 255, 255, 255, 255, 255, 255, 256, 256, 256, 256, 256,
    256, 256, 256, 256, 256, 256, 255, 255, 255, 255, 255, 255, 255, 255, 255, 254,
    254, 254, 254, 254, 254, 253, 253, 253, 253, 252, 252, 252, 252, 251, 251, 251,
    251, 250, 250, 250, 249, 249, 249, 248, 248, 247, 247, 247, 246, 246, 245, 245,
    244, 244, 244, 243, 243, 242, 242, 241, 241, 240, 239, 239, 238, 238, 237, 237,
    236, 235, 235, 234, 234, 233, 232, 232, 231, 230, 230, 229, 228, 227, 227, 226,
    225, 225, 224, 223, 222, 221, 221, 220, 219, 218, 217, 217, 216, 215, 214, 213,
    212, 211, 211, 210, 209, 208, 207, 206, 205, 204, 203, 202, 201, 200, 199, 198,
    197, 196, 195, 194, 193, 192, 191, 190, 189, 188, 187, 186, 185, 184, 183, 182,
    181, 179, 178, 177, 176, 175, 174, 173, 171, 170, 169, 168, 167, 166, 164, 163,
    162, 161, 159, 158, 157, 156, 155, 153, 152, 151, 149, 148, 147, 146, 144, 143,
    142, 140, 139, 138, 136, 135, 134, 132, 131, 130, 128, 127, 126, 124, 123, 122,
    120, 119, 117, 116, 115, 113, 112, 110, 109, 108, 106, 105, 103, 102, 100, 99,
    97, 96, 95, 93, 92, 90, 89, 87, 86, 84, 83, 81, 80, 78, 77, 75,
    74, 72, 71, 69, 68, 66, 65, 63, 62, 60, 59, 57, 56, 54, 53, 51,
    49, 48, 46, 45, 43, 42, 40, 39, 37, 36, 34, 32, 31, 29, 28, 26,
    25, 23, 21, 20, 18, 17, 15, 14, 12, 10, 9, 7, 6, 4, 3, 1,
    0, -1, -3, -4, -6, -7, -9, -10, -12, -14, -15, -17, -18, -20, -21, -23,
    -25, -26, -28, -29, -31, -32, -34, -36, -37, -39, -40, -42, -43, -45, -46, -48,
    -49, -51, -53, -54, -56, -57, -59, -60, -62, -63, -65, -66, -68, -69, -71, -72,
    -74, -75, -77, -78, -80, -81, -83, -84, -86, -87, -89, -90, -92, -93, -95, -96,
    -97, -99, -100, -102, -103, -105, -106, -108, -109, -110, -112, -113, -115, -116, -117, -119,
    -120, -122, -123, -124, -126, -127, -128, -130, -131, -132, -134, -135, -136, -138, -139, -140,
    -142, -143, -144, -146, -147, -148, -149, -151, -152, -153, -155, -156, -157, -158, -159, -161,
    -162, -163, -164, -166, -167, -168, -169, -170, -171, -173, -174, -175, -176, -177, -178, -179,
    -181, -182, -183, -184, -185, -186, -187, -188, -189, -190, -191, -192, -193, -194, -195, -196,
    -197, -198, -199, -200, -201, -202, -203, -204, -205, -206, -207, -208, -209, -210, -211, -211,
    -212, -213, -214, -215, -216, -217, -217, -218, -219, -220, -221, -221, -222, -223, -224, -225,
    -225, -226, -227, -227, -228, -229, -230, -230, -231, -232, -232, -233, -234, -234, -235, -235,
    -236, -237, -237, -238, -238, -239, -239, -240, -241, -241, -242, -242, -243, -243, -244, -244,
    -244, -245, -245, -246, -246, -247, -247, -247, -248, -248, -249, -249, -249, -250, -250, -250,
    -251, -251, -251, -251, -252, -252, -252, -252, -253, -253, -253, -253, -254, -254, -254, -254,
    -254, -254, -255, -255, -255, -255, -255, -255, -255, -255, -255, -255, -255, -256, -256, -256,
    -256, -256, -256, -256, -256, -255, -255, -255, -255, -255, -255, -255, -255, -255, -255, -254,
    -254, -254, -254, -254, -254, -253, -253, -253, -253, -252, -252, -252, -252, -251, -251, -251,
    -251, -250, -250, -250, -249, -249, -249, -248, -248, -247, -247, -247, -246, -246, -245, -245,
    -244, -244, -244, -243, -243, -242, -242, -241, -241, -240, -239, -239, -238, -238, -237, -237,
    -236, -235, -235, -234, -234, -233, -232, -232, -231, -230, -230, -229, -228, -227, -227, -226,
    -225, -225, -224, -223, -222, -221, -221, -220, -219, -218, -217, -217, -216, -215, -214, -213,
    -212, -211, -211, -210, -209, -208, -207, -206, -205, -204, -203, -202, -201, -200, -199, -198,
    -197, -196, -195, -194, -193, -192, -191, -190, -189, -188, -187, -186, -185, -184, -183, -182,
    -181, -179, -178, -177, -176, -175, -174, -173, -171, -170, -169, -168, -167, -166, -164, -163,
    -162, -161, -159, -158, -157, -156, -155, -153, -152, -151, -149, -148, -147, -146, -144, -143,
    -142, -140, -139, -138, -136, -135, -134, -132, -131, -130, -128, -127, -126, -124, -123, -122,
    -120, -119, -117, -116, -115, -113, -112, -110, -109, -108, -106, -105, -103, -102, -100, -99,
    -97, -96, -95, -93, -92, -90, -89, -87, -86, -84, -83, -81, -80, -78, -77, -75,
    -74, -72, -71, -69, -68, -66, -65, -63, -62, -60, -59, -57, -56, -54, -53, -51,
    -49, -48, -46, -45, -43, -42, -40, -39, -37, -36, -34, -32, -31, -29, -28, -26,
    -25, -23, -21, -20, -18, -17, -15, -14, -12, -10, -9, -7, -6, -4, -3, -1,
    0, 0, 0, 0,
};

}  // namespace com_velnor_kdt_Quarnheim
