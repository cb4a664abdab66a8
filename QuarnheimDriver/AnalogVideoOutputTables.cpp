// The analog output's programming by standard: encoder format and the modes of output amplifiers A and B.
#include "AnalogVideoOutput.h"

namespace com_velnor_kdt_Quarnheim {

namespace {

// NTSC without setup is the Japanese variant.
uint32_t ntscFormat(uint32_t blackLevel)
{
    return blackLevel != com_velnor_kdt_HL40UserSettings::kVideoAnalogBlackLevelSetup ? Adv7321::kFormatNtscJapan
                                                                                       : Adv7321::kFormatNtsc;
}

uint32_t palFormat(uint32_t)
{
    return Adv7321::kFormatPal;
}

uint32_t hdFormat(uint32_t)
{
    return Adv7321::kFormatHd;
}

}  // namespace

// Standards 22 to 33 and those beyond the table program nothing.
const AnalogVideoOutputMode g_analogVideoOutputModes[kAnalogVideoOutputModeCount] = {
    {0, 0, ntscFormat, Ths7353::kSDOutYUV, Ths7353::kSDOutCVBSYC},
    {13, 13, ntscFormat, Ths7353::kSDOutYUV, Ths7353::kSDOutCVBSYC},
    {1, 2, palFormat, Ths7353::kSDOutYUV, Ths7353::kSDOutCVBSYC},
    {14, 15, palFormat, Ths7353::kSDOutYUV, Ths7353::kSDOutCVBSYC},
    // 720p, 1080i and 1080PsF on the component output.
    {3, 9, hdFormat, Ths7353::kHDOutYUV, Ths7353::kHDOutDisable},
    {19, 21, hdFormat, Ths7353::kHDOutYUV, Ths7353::kHDOutDisable},
    // 486p, 576p and 1080p: both amplifiers off.
    {10, 12, hdFormat, Ths7353::kHDOutDisable, Ths7353::kHDOutDisable},
    {16, 18, hdFormat, Ths7353::kHDOutDisable, Ths7353::kHDOutDisable},
    {34, 38, hdFormat, Ths7353::kHDOutDisable, Ths7353::kHDOutDisable},
};

}  // namespace com_velnor_kdt_Quarnheim
