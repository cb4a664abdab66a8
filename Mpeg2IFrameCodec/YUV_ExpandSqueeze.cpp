// The encoder's squeeze of 1920-pixel lines to 1440 (4:3 horizontally, line for line, no colour change).
#include "YUV_Expand.h"

#include <algorithm>

namespace com_velnor_kdt_SDK {

namespace {

constexpr uint32_t kSourceWidth = 1920;
constexpr uint32_t kOutputWidth = 1440;

// Weights of the two source samples of each output of a group of four (units of 1/65536).
constexpr uint32_t kFirstWeight[3] = {0xFFFF, 0xAAAB, 0x5555};
constexpr uint32_t kSecondWeight[3] = {0, 0x5555, 0xAAAB};

inline uint32_t Product(uint32_t sample, uint32_t weight) { return (sample * weight) >> 16; }

// Samples are held as 256 x byte; an output is the saturated sum of two weighted samples, rounded to 8 bits.
inline uint8_t FourToThree(uint32_t first, uint32_t second, uint32_t phase)
{
    uint32_t sum = std::min<uint32_t>(65535, Product(first << 8, kFirstWeight[phase]) + Product(second << 8, kSecondWeight[phase]));
    return static_cast<uint8_t>(std::min<uint32_t>(255, (sum + 128) >> 8));
}

// One plane read from the packed line: `count` samples `step` bytes apart starting at `first`.
struct Plane {
    const uint8_t* first;
    uint32_t step;
    uint8_t at(uint32_t i) const { return first[i * step]; }
};

inline uint8_t Squeezed(const Plane& plane, uint32_t outputIndex)
{
    uint32_t group = outputIndex / 3, phase = outputIndex % 3;
    uint32_t a = plane.at(4 * group + phase);
    uint32_t b = phase == 0 ? 0 : plane.at(4 * group + phase + 1);
    return FourToThree(a, b, phase);
}

void SqueezeLine(const uint8_t* in, uint8_t* out, bool twoVuy)
{
    // '2vuy' is Cb Y0 Cr Y1, YUYV is Y0 Cb Y1 Cr: the same pairs with the byte roles swapped.
    uint32_t lumaByte = twoVuy ? 1 : 0, cbByte = twoVuy ? 0 : 1, crByte = cbByte + 2;
    Plane luma{in + lumaByte, 2}, cb{in + cbByte, 4}, cr{in + crByte, 4};
    for (uint32_t pair = 0; pair < kOutputWidth / 2; ++pair) {
        uint8_t* o = out + 4 * pair;
        o[lumaByte] = Squeezed(luma, 2 * pair);
        o[lumaByte + 2] = Squeezed(luma, 2 * pair + 1);
        o[cbByte] = Squeezed(cb, pair);
        o[crByte] = Squeezed(cr, pair);
    }
}

} // namespace

KvResult CYuvExpandYuyv::YuvExpand_1920_x_1080i_To_1440_x_1080i_16_9_yuyv(SYuvSdHdWSpace* ws)
{
    static_assert(kSourceWidth * 3 == kOutputWidth * 4);
    const uint8_t* sources[2] = {ws->pucSrc0, ws->pucSrc1};
    uint8_t* destinations[2] = {ws->pucDst0, ws->pucDst1};
    int passes = ws->pucSrc1 != nullptr ? 2 : 1;
    for (int field = 0; field < passes; ++field) {
        for (uint32_t line = ws->ulStart; line < ws->ulStart + ws->ulCount; ++line)
            SqueezeLine(sources[field] + size_t(line) * ws->ulSrcPitch, destinations[field] + size_t(line) * ws->ulDstPitch,
                        ws->ul2vuyOrder == 1);
    }
    return KV_NOERROR;
}

} // namespace com_velnor_kdt_SDK
