// The image description extensions the movie writer gives every recording, by frame size and scan mode.
#pragma once

#include <QuickTime/QuickTime.h>

// Scan mode of the capture: 0 interlaced upper field first, 1 lower field first, 2 progressive, 3 segmented frame.
enum : int32_t { kScanUpperFieldFirst = 0, kScanLowerFieldFirst = 1, kScanProgressive = 2, kScanPsF = 3 };

NCLCColorInfoImageDescriptionExtension colorInfoForWidth(int width);
CleanApertureImageDescriptionExtension cleanApertureForSize(int width, int height);
// False when the writer leaves the description's own pixel aspect ratio.
bool anamorphicPixelAspect(int width, int height, bool sdAnamorphic, PixelAspectRatioImageDescriptionExtension* pasp);
FieldInfoImageDescriptionExtension2 fieldInfoForScanMode(int32_t scanMode);
