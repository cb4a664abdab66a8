// The image description extensions of a recording: colour, clean aperture, anamorphic pixel shape and fields.
#include "MovieDescriptionTables.h"

namespace {

// Chooses the image description extensions of a recording from its frame size and scan mode. The
// functions are independent lookups that share no changing state, so they can be called in any
// order. A size without a clean aperture entry gets its full frame.
struct CleanAperture {
    int width, height, cleanWidth, cleanHeight;  // a clean height of 0: the frame's own
};

const CleanAperture kCleanApertures[] = {
    {1920, 1080, 1888, 1062},
    {1280, 720, 1248, 702},
    {720, 480, 704, 0},
    {720, 486, 704, 0},
    {720, 576, 702, 576},
};

}  // namespace

// 720 itself falls on the narrow side: width 1280 gives 1, 1, 1 and width 720 gives 6, 1, 6.
NCLCColorInfoImageDescriptionExtension colorInfoForWidth(int width)
{
    return width > 720 ? NCLCColorInfoImageDescriptionExtension{'nclc', 1, 1, 1}
                       : NCLCColorInfoImageDescriptionExtension{'nclc', 6, 1, 6};
}

CleanApertureImageDescriptionExtension cleanApertureForSize(int width, int height)
{
    int cleanWidth = width, cleanHeight = height;
    for (const CleanAperture& entry : kCleanApertures)
        if (entry.width == width && entry.height == height) {
            cleanWidth = entry.cleanWidth;
            // For 720 by 486 the stored 0 becomes 486, giving 704 by 486.
            cleanHeight = entry.cleanHeight ? entry.cleanHeight : height;
        }
    // Four fractions over 1: width, height, and two zero offsets that keep the aperture centred.
    return {static_cast<uint32_t>(cleanWidth), 1, static_cast<uint32_t>(cleanHeight), 1, 0, 1, 0, 1};
}

// `pasp` is written only when the result is true.
bool anamorphicPixelAspect(int width, int height, bool sdAnamorphic, PixelAspectRatioImageDescriptionExtension* pasp)
{
    if (!sdAnamorphic || width != 720)
        return false;
    if (height == 480 || height == 486)
        *pasp = {40, 33};
    else if (height == 576)
        *pasp = {118, 81};
    else
        return false;
    return true;
}

FieldInfoImageDescriptionExtension2 fieldInfoForScanMode(int32_t scanMode)
{
    switch (scanMode) {
    case kScanUpperFieldFirst: return {2, 9};
    case kScanLowerFieldFirst: return {2, 14};
    default: return {1, 0};
    }
}
