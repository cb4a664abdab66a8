// Line-size arithmetic of the pixel formats and the mode that stands for "no picture".
#include <DriverHelpers/VideoStandards.h>

namespace com_velnor_kdt_DriverHelpers {

// Turns a width in pixels into bytes per line by rounding up to the format's granularity and
// scaling by a fraction. The three tables are indexed by VideoFormatEnum and must stay in step.
const uint32_t g_widthGranularityInPixels[kNumberOfVideoFormats] = {2, 16, 2, 6, 1};
const uint32_t g_widthToBytesNumerator[kNumberOfVideoFormats] = {2, 5, 2, 8, 4};
const uint32_t g_widthToBytesDenominator[kNumberOfVideoFormats] = {1, 2, 1, 3, 1};

const ResolutionInfo* GetResolutionInformation(VideoStandardEnum standard)
{
    return &g_ResolutionInfoArray[standard];
}

uint32_t MinimumWidth(uint32_t width, VideoFormatEnum format)
{
    const uint32_t granularity = g_widthGranularityInPixels[format];
    const uint32_t padded = width + granularity - 1;
    return padded - padded % granularity;
}

// Multiplying first keeps the division exact, as each granularity is a multiple of its
// denominator. At index 3, width 1280 pads to 1284, giving 1284 * 8 / 3 = 3424 bytes.
uint32_t BytesPerLine(uint32_t width, VideoFormatEnum format)
{
    return MinimumWidth(width, format) * g_widthToBytesNumerator[format] / g_widthToBytesDenominator[format];
}

}  // namespace com_velnor_kdt_DriverHelpers
