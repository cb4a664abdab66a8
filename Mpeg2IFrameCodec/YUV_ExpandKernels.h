// SSE2 kernels of the SD/HD resamplers: line unpacking and packing, colour matrices and two-line blends.
#pragma once

#include <cstdint>

namespace com_velnor_kdt_SDK {

// One line as three planes of 16-bit samples with 8 fractional bits: luma (width), Cb and Cr (width / 2 each).
// Every plane has room for 8 samples more than it holds.
struct SLinePlanes {
    uint16_t* y;
    uint16_t* cb;
    uint16_t* cr;
    uint32_t width;
};

// Colour matrix: Y' = 2 max(0, (Y/2 +-s hi(cb kYCb)) +-s hi(cr kYCr));
// Cb' = (cb +s hi(cb kCbCb)) +-s hi(cr kCbCr); Cr' = (cr +s hi(cr kCrCr)) +-s hi(cb kCrCb), chroma centred on
// 0x8000, hi() the upper half of the signed product, +s and -s saturating; `subtract` picks -s for the
// second term of each line.
struct SColourMatrix {
    int16_t yCb, yCr, cbCb, cbCr, crCr, crCb;
    bool subtractLuma, subtractChroma;
};
extern const SColourMatrix kMatrix709To601;
extern const SColourMatrix kMatrix601To709;

// Packed 8-bit 4:2:2 line (YUYV, or '2vuy' when twoVuy) to 8.8 planes, and back with (v + 128) >> 8.
void UnpackLine(const uint8_t* line, bool twoVuy, SLinePlanes p);
void PackLine(const SLinePlanes& p, uint8_t* line, bool twoVuy);

// The matrix in place; a luma pixel sees its pair's chroma, an odd one the rounded-up mean of its pair's and
// the next pair's (the last pair standing in for the one after it).
void ApplyMatrix(SLinePlanes p, const SColourMatrix& m);

// out = saturate(hi(a x wa) + hi(b x wb)), unsigned, over `count` samples (a multiple of 8 is not required).
void BlendLines(const uint16_t* a, uint32_t wa, const uint16_t* b, uint32_t wb, uint16_t* out, uint32_t count);

} // namespace com_velnor_kdt_SDK
