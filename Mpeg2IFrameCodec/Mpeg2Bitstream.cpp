// Picture layout of every coded resolution of the library's MPEG-2 intra frames.
#include "Mpeg2Bitstream.h"

namespace com_velnor_kdt_SDK {

namespace {
constexpr SMpeg2ResolutionLayout kSd480{720, 480, 30, 9, kProfileLevel422Main, kAspect4x3};
constexpr SMpeg2ResolutionLayout kSd576{720, 576, 36, 9, kProfileLevel422Main, kAspect4x3};
constexpr SMpeg2ResolutionLayout kD10Ntsc{720, 512, 32, 9, kProfileLevel422Main, kAspect4x3};
constexpr SMpeg2ResolutionLayout kD10Pal{720, 608, 38, 9, kProfileLevel422Main, kAspect4x3};
constexpr SMpeg2ResolutionLayout kHd720{1280, 720, 45, 16, kProfileLevel422High, kAspect16x9};
// Rows are rounded up, segments come out whole: 1080 / 16 = 67.5 gives 68 macroblock rows, and
// 1920 / 16 = 120 macroblocks give 120 / 5 = 24 segments.
constexpr SMpeg2ResolutionLayout kHd1080{1920, 1080, 68, 24, kProfileLevel422High, kAspect16x9};
constexpr SMpeg2ResolutionLayout kHalf1080{960, 540, 34, 12, kProfileLevel422Main, kAspect16x9};
constexpr SMpeg2ResolutionLayout kQuarter1080{480, 270, 17, 6, kProfileLevel422Main, kAspect16x9};
constexpr SMpeg2ResolutionLayout kHalf720{640, 360, 23, 8, kProfileLevel422Main, kAspect16x9};
constexpr SMpeg2ResolutionLayout kQuarter720{320, 180, 12, 4, kProfileLevel422Main, kAspect16x9};
constexpr SMpeg2ResolutionLayout kHd1440{1440, 1080, 68, 18, kProfileLevel422High, kAspect16x9};

// The position in this table is the resolution's number, so entries can't be reordered. Numbers 0
// and 1 share one layout, as do 3 and 15, and the null entries keep 14 and 15 in place.
constexpr const SMpeg2ResolutionLayout* kLayouts[16] = {
    &kSd480, &kSd480, &kSd576, &kD10Ntsc, &kD10Pal, &kHd720, &kHd1080, &kHalf1080,
    &kQuarter1080, &kHalf720, &kQuarter720, nullptr, nullptr, nullptr, &kHd1440, &kD10Ntsc,
};
} // namespace

const SMpeg2ResolutionLayout* Mpeg2ResolutionLayout(uint32_t resolution)
{
    // The parameter is unsigned, so this one comparison also turns a negative number converted by
    // a caller into null.
    return resolution < 16 ? kLayouts[resolution] : nullptr;
}

} // namespace com_velnor_kdt_SDK
