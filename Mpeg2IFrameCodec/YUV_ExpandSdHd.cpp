// SD/HD resamplers (BT.601 <-> BT.709), the proxy up-scaler, the 3:4 row expander and its staging copy.
#include "YUV_Expand.h"

#include "YUV_ExpandKernels.h"

#include <algorithm>
#include <cstring>

namespace com_velnor_kdt_SDK {

namespace {

// Intermediate samples are 16-bit with 8 fractional bits; a weight w in 1/65536 multiplies as hi(a x w).
inline uint32_t Hi(uint32_t a, uint32_t w) { return (a * w) >> 16; }
inline uint16_t SatU16(uint32_t v) { return static_cast<uint16_t>(std::min<uint32_t>(v, 65535)); }
inline uint8_t ToByte(uint32_t v) { return static_cast<uint8_t>(std::min<uint32_t>((v + 128) >> 8, 255)); }
inline uint16_t MeanUp(uint32_t a, uint32_t b) { return static_cast<uint16_t>((a + b + 1) >> 1); }

constexpr uint32_t kNinth[9] = {0, 0x1C72, 0x38E4, 0x5555, 0x71C7, 0x8E39, 0xAAAB, 0xC71C, 0xE38E};
constexpr uint32_t kFifteenth[15] = {0,      0x1111, 0x2222, 0x3333, 0x4444, 0x5555, 0x6666, 0x7777,
                                     0x8889, 0x999A, 0xAAAB, 0xBBBC, 0xCCCD, 0xDDDE, 0xEEEF};
constexpr uint32_t Eighth(uint32_t n) { return n * 0x2000; }

// Three planes in a line buffer, each with room for 8 samples more than it holds.
SLinePlanes Carve(uint16_t* storage, uint32_t width)
{
    return {storage, storage + width + 8, storage + width + width / 2 + 16, width};
}

struct ByteRoles {
    uint32_t y, cb, cr;
};
ByteRoles Roles(uint32_t twoVuy) { return twoVuy == 1 ? ByteRoles{1, 0, 2} : ByteRoles{0, 1, 3}; }

// 16 pixels in 40 bytes: 32 bytes of the upper 8 bits in YUYV order, then per pair the lower 2 bits.
void UnpackTenBitLine(const uint8_t* line, SLinePlanes p)
{
    for (uint32_t pair = 0; pair < p.width / 2; ++pair) {
        const uint8_t* group = line + 40 * (pair / 8);
        const uint8_t* upper = group + 4 * (pair % 8);
        const uint32_t lower = group[32 + pair % 8];
        p.y[2 * pair] = static_cast<uint16_t>((upper[0] << 2 | (lower & 3)) << 6);
        p.cb[pair] = static_cast<uint16_t>((upper[1] << 2 | (lower >> 2 & 3)) << 6);
        p.y[2 * pair + 1] = static_cast<uint16_t>((upper[2] << 2 | (lower >> 4 & 3)) << 6);
        p.cr[pair] = static_cast<uint16_t>((upper[3] << 2 | (lower >> 6 & 3)) << 6);
    }
}

void ReadLine(const uint8_t* line, const SYuvSdHdWSpace* ws, SLinePlanes p)
{
    if (ws->ulBitDepth == 10)
        UnpackTenBitLine(line, p);
    else
        UnpackLine(line, ws->ul2vuyOrder == 1, p);
}

void WriteBlack(uint8_t* line, uint32_t pixels, uint32_t twoVuy)
{
    const ByteRoles r = Roles(twoVuy);
    for (uint32_t pair = 0; pair < pixels / 2; ++pair) {
        uint8_t* px = line + 4 * pair;
        px[r.y] = px[r.y + 2] = 0x10;
        px[r.cb] = px[r.cr] = 0x80;
    }
}

// out = hi(a x wa) + hi(b x wb) for each plane.
void BlendPlanes(const SLinePlanes& a, uint32_t wa, const SLinePlanes& b, uint32_t wb, const SLinePlanes& out)
{
    BlendLines(a.y, wa, b.y, wb, out.y, out.width);
    BlendLines(a.cb, wa, b.cb, wb, out.cb, out.width / 2);
    BlendLines(a.cr, wa, b.cr, wb, out.cr, out.width / 2);
}

// ------------------------------------------------------------------------------------------- horizontal

// 4 samples to 3: a, (2b + c) / 3, (c + 2d) / 3.
void FourToThree(const uint16_t* in, uint16_t* out, uint32_t outCount)
{
    constexpr uint32_t first[3] = {0xFFFF, 0xAAAB, 0x5555};
    constexpr uint32_t second[3] = {0, 0x5555, 0xAAAB};
    for (uint32_t j = 0; j < outCount; ++j) {
        const uint32_t g = j / 3, phase = j % 3;
        const uint32_t a = in[4 * g + phase], b = phase == 0 ? 0 : in[4 * g + phase + 1];
        out[j] = SatU16(Hi(a, first[phase]) + Hi(b, second[phase]));
    }
}

// 1 sample to 2: s(i), then the mean of s(i) and s(i + 1) (the last sample stands in for the one after it).
void OneToTwo(const uint16_t* in, uint16_t* out, uint32_t inCount)
{
    for (uint32_t i = 0; i < inCount; ++i) {
        out[2 * i] = in[i];
        out[2 * i + 1] = MeanUp(in[i], in[std::min(i + 1, inCount - 1)]);
    }
}

// 3 samples to 4: p, p/3 + 2q/3, q/2 + r/2, 2r/3 + t/3 (t the next group's first sample, or the last one).
void ThreeToFour(const uint16_t* in, uint16_t* out, uint32_t inCount)
{
    for (uint32_t g = 0; g < inCount / 3; ++g) {
        const uint32_t p = in[3 * g], q = in[3 * g + 1], r = in[3 * g + 2];
        const uint32_t t = in[std::min(3 * g + 3, inCount - 1)];
        out[4 * g] = static_cast<uint16_t>(p);
        out[4 * g + 1] = SatU16(Hi(p, 0x5555) + Hi(q, 0xAAAB));
        out[4 * g + 2] = SatU16(Hi(q, 0x8000) + Hi(r, 0x8000));
        out[4 * g + 3] = SatU16(Hi(r, 0xAAAB) + Hi(t, 0x5555));
    }
}

// 2 samples to 3, output j at source position 2j / 3: weights 1, then 1/3 and 2/3, then 2/3 and 1/3.
void TwoToThree(const uint16_t* in, uint16_t* out, uint32_t inCount)
{
    for (uint32_t g = 0; g < inCount / 2; ++g) {
        const uint32_t a = in[2 * g], b = in[2 * g + 1], c = in[std::min(2 * g + 2, inCount - 1)];
        out[3 * g] = static_cast<uint16_t>(a);
        out[3 * g + 1] = SatU16(Hi(a, 0x5555) + Hi(b, 0xAAAB));
        out[3 * g + 2] = SatU16(Hi(b, 0xAAAB) + Hi(c, 0x5555));
    }
}

void EachPlane(const SLinePlanes& in, const SLinePlanes& out, void (*stage)(const uint16_t*, uint16_t*, uint32_t),
               bool countIsInput)
{
    stage(in.y, out.y, countIsInput ? in.width : out.width);
    stage(in.cb, out.cb, countIsInput ? in.width / 2 : out.width / 2);
    stage(in.cr, out.cr, countIsInput ? in.width / 2 : out.width / 2);
}

// Sums of horizontally adjacent samples (two luma samples, the same chroma of two adjacent pairs), in bytes.
void PairSums(const uint8_t* line, uint32_t width, uint32_t twoVuy, uint16_t* y, uint16_t* cb, uint16_t* cr)
{
    const ByteRoles r = Roles(twoVuy);
    for (uint32_t i = 0; i < width / 2; ++i)
        y[i] = static_cast<uint16_t>(line[4 * i + r.y] + line[4 * i + r.y + 2]);
    for (uint32_t k = 0; k < width / 4; ++k) {
        cb[k] = static_cast<uint16_t>(line[8 * k + r.cb] + line[8 * k + 4 + r.cb]);
        cr[k] = static_cast<uint16_t>(line[8 * k + r.cr] + line[8 * k + 4 + r.cr]);
    }
}

// ------------------------------------------------------------------------------------------- HD to SD

enum class DownVertical { Box98, Linear158, ThreeToOne, FiveToTwo };

struct DownMember {
    uint32_t sourceWidth;         // 1920 (pair box, then 4:3) or 1440 (pair box)
    DownVertical vertical;
    uint32_t outputLines;         // per field
    uint32_t startFraction;       // destination line of a band = round(ulStart x fraction / 65536)
    uint32_t heavyLine;           // three-to-one: which of the three lines weighs 1/2
};

// The pair sums of one field line (two luma samples; the same chroma of two adjacent pairs), in bytes.
struct DownSums {
    uint16_t y[960], cb[480], cr[480];
};

void SumLine(const SYuvSdHdWSpace* ws, const uint8_t* field, uint32_t line, DownSums* s)
{
    PairSums(field + size_t{line} * ws->ulSrcPitch, ws->ulSrcWidth, ws->ul2vuyOrder, s->y, s->cb, s->cr);
}

// out = f(sample of each line, plane) for every sample of the pair-summed line.
template <class Combine>
void CombineSums(const SLinePlanes& out, Combine f)
{
    for (uint32_t i = 0; i < out.width; ++i)
        out.y[i] = f(0, i);
    for (uint32_t i = 0; i < out.width / 2; ++i) {
        out.cb[i] = f(1, i);
        out.cr[i] = f(2, i);
    }
}

uint32_t Sample(const DownSums& d, int plane, uint32_t i) { return plane == 0 ? d.y[i] : plane == 1 ? d.cb[i] : d.cr[i]; }

// 8.8 line from two field lines: the 2 x 2 box of the pair sums (an exact mean).
void BoxLine(const SYuvSdHdWSpace* ws, const uint8_t* field, uint32_t k, const SLinePlanes& out)
{
    DownSums upper, lower;
    SumLine(ws, field, 2 * k, &upper);
    SumLine(ws, field, 2 * k + 1, &lower);
    CombineSums(out, [&](int plane, uint32_t i) {
        return static_cast<uint16_t>((Sample(upper, plane, i) + Sample(lower, plane, i)) * 64);
    });
}

// 8.8 line of one field line: the mean of each horizontal pair.
void PairMeanLine(const SYuvSdHdWSpace* ws, const uint8_t* field, uint32_t k, const SLinePlanes& out)
{
    DownSums sums;
    SumLine(ws, field, k, &sums);
    CombineSums(out, [&](int plane, uint32_t i) { return static_cast<uint16_t>(Sample(sums, plane, i) * 128); });
}

// Output line j of a down-conversion before the colour matrix, as 8.8 samples in `out`.
void DownVerticalLine(SYuvSdHdWSpace* ws, const DownMember& m, const uint8_t* field, uint32_t j, const SLinePlanes& out)
{
    const uint32_t lastLine = ws->ulSrcLines - 1;
    const SLinePlanes a = Carve(ws->ausLine[2], out.width), b = Carve(ws->ausLine[3], out.width);
    switch (m.vertical) {
    case DownVertical::Box98:
    case DownVertical::Linear158: {
        // Output j at box line 9j / 8, or at field line 15j / 8, between two lines with eighths weights.
        const bool box = m.vertical == DownVertical::Box98;
        const uint32_t k = box ? j + j / 8 : 15 * j / 8;
        const uint32_t phase = box ? j % 8 : 15 * j % 8;
        const uint32_t next = box ? std::min(k + 1, lastLine / 2) : std::min(k + 1, lastLine);
        (box ? BoxLine : PairMeanLine)(ws, field, k, phase == 0 ? out : a);
        if (phase != 0) {
            (box ? BoxLine : PairMeanLine)(ws, field, next, b);
            BlendPlanes(a, Eighth(8 - phase), b, Eighth(phase), out);
        }
        break;
    }
    case DownVertical::ThreeToOne: {
        DownSums s[3];
        for (uint32_t n = 0; n < 3; ++n)
            SumLine(ws, field, 3 * j + n, &s[n]);
        CombineSums(out, [&](int plane, uint32_t i) {
            uint32_t sum = 0;
            for (uint32_t n = 0; n < 3; ++n)
                sum += Sample(s[n], plane, i) * (n == m.heavyLine ? 2 : 1);
            return static_cast<uint16_t>((sum * 64 + 1) >> 1);
        });
        break;
    }
    case DownVertical::FiveToTwo: {
        // Each 5 lines give 2: weights 1/4, 1/2, 1/4 on lines 0-2, then 1/2, 1/2 on lines 3-4.
        const uint32_t group = j / 2;
        const bool second = (j & 1) != 0;
        DownSums s[3];
        for (uint32_t n = 0; n < (second ? 2u : 3u); ++n)
            SumLine(ws, field, 5 * group + (second ? 3 : 0) + n, &s[n]);
        CombineSums(out, [&](int plane, uint32_t i) {
            if (second)
                return static_cast<uint16_t>((Sample(s[0], plane, i) + Sample(s[1], plane, i)) * 64);
            const uint32_t sum = Sample(s[0], plane, i) + 2 * Sample(s[1], plane, i) + Sample(s[2], plane, i);
            return static_cast<uint16_t>((sum * 64 + 1) >> 1);
        });
        break;
    }
    }
}

void DownConvert(SYuvSdHdWSpace* ws, const DownMember& m)
{
    const uint8_t* sources[2] = {ws->pucSrc0, ws->pucSrc1};
    uint8_t* destinations[2] = {ws->pucDst0, ws->pucDst1};
    const uint32_t first = (ws->ulStart * m.startFraction + 0x8000) >> 16;
    const uint32_t last = std::min(m.outputLines, ((ws->ulStart + ws->ulCount) * m.startFraction + 0x8000) >> 16);
    const SLinePlanes boxed = Carve(ws->ausLine[0], ws->ulSrcWidth / 2);
    const SLinePlanes sd = Carve(ws->ausLine[1], 720);
    for (int field = 0; field < (ws->pucSrc1 != nullptr ? 2 : 1); ++field) {
        for (uint32_t j = first; j < last; ++j) {
            DownVerticalLine(ws, m, sources[field], j, boxed);
            ApplyMatrix(boxed, kMatrix709To601);
            if (m.sourceWidth == 1920)
                EachPlane(boxed, sd, FourToThree, false);
            PackLine(m.sourceWidth == 1920 ? sd : boxed, destinations[field] + size_t{j} * ws->ulDstPitch,
                     ws->ul2vuyOrder == 1);
        }
    }
}

// ------------------------------------------------------------------------------------------- SD to HD

enum class UpHorizontal { OneToTwoThreeToFour, OneToTwo, TwoToThree };

struct UpMember {
    uint32_t fieldLines;          // 240 (4:9 vertical) or 288 (8:15 vertical)
    UpHorizontal horizontal;
    uint32_t outputWidth;         // destination line width in pixels
    uint32_t pictureColumn;       // first column of the picture (pillarbox), else 0
};

// Source line k of the field through the matrix and the horizontal stages.
void UpHorizontalLine(SYuvSdHdWSpace* ws, const UpMember& m, const uint8_t* field, uint32_t k, const SLinePlanes& out)
{
    const SLinePlanes sd = Carve(ws->ausLine[2], 720);
    ReadLine(field + size_t{k} * ws->ulSrcPitch, ws, sd);
    ApplyMatrix(sd, kMatrix601To709);
    switch (m.horizontal) {
    case UpHorizontal::OneToTwoThreeToFour: {
        const SLinePlanes doubled = Carve(ws->ausLine[3], 1440);
        EachPlane(sd, doubled, OneToTwo, true);
        EachPlane(doubled, out, ThreeToFour, true);
        break;
    }
    case UpHorizontal::OneToTwo:
        EachPlane(sd, out, OneToTwo, true);
        break;
    case UpHorizontal::TwoToThree:
        EachPlane(sd, out, TwoToThree, true);
        break;
    }
}

void UpConvert(SYuvSdHdWSpace* ws, const UpMember& m)
{
    const uint8_t* sources[2] = {ws->pucSrc0, ws->pucSrc1};
    uint8_t* destinations[2] = {ws->pucDst0, ws->pucDst1};
    const bool ninths = m.fieldLines == 240;
    const uint32_t outputLines = 540;
    // Output j lies at source position 4j / 9 (or 8j / 15). A band stops where the next one starts: bands run on
    // several workers at once, and no two of them may write the same line.
    const auto startOf = [&](uint32_t s) { return ninths ? s / 4 * 9 : 2 * s - s / 8; };
    const uint32_t first = startOf(ws->ulStart);
    const uint32_t end = std::min(outputLines, startOf(ws->ulStart + ws->ulCount));
    const uint32_t pictureWidth = m.horizontal == UpHorizontal::OneToTwoThreeToFour ? 1920
                                  : m.horizontal == UpHorizontal::OneToTwo       ? 1440
                                                                                 : 1080;
    // Two widened source lines, kept while consecutive output lines fall between them.
    SLinePlanes lines[2] = {Carve(ws->ausLine[0], pictureWidth), Carve(ws->ausLine[1], pictureWidth)};
    uint32_t held[2];
    const SLinePlanes blended = Carve(ws->ausLine[2], pictureWidth);
    const uint32_t lastSource = ws->ulSrcLines - 1;
    const auto line = [&](const uint8_t* field, uint32_t k) -> const SLinePlanes& {
        for (int i = 0; i < 2; ++i)
            if (held[i] == k)
                return lines[i];
        // Replace an empty slot, else the older line: the newer one may be the upper line of this output.
        const int slot = held[0] == ~0u ? 0 : held[1] == ~0u ? 1 : (held[0] < held[1] ? 0 : 1);
        UpHorizontalLine(ws, m, field, k, lines[slot]);
        held[slot] = k;
        return lines[slot];
    };
    for (int field = 0; field < (ws->pucSrc1 != nullptr ? 2 : 1); ++field) {
        held[0] = held[1] = ~0u;
        for (uint32_t j = first; j < end; ++j) {
            const uint32_t k = ninths ? 4 * j / 9 : 8 * j / 15;
            const uint32_t r = ninths ? 4 * j % 9 : 8 * j % 15;
            const SLinePlanes& upper = line(sources[field], std::min(k, lastSource));
            const SLinePlanes* result = &upper;
            if (r != 0) {
                const SLinePlanes& lower = line(sources[field], std::min(k + 1, lastSource));
                BlendPlanes(upper, ninths ? kNinth[9 - r] : kFifteenth[15 - r], lower,
                            ninths ? kNinth[r] : kFifteenth[r], blended);
                result = &blended;
            }
            uint8_t* out = destinations[field] + size_t{j} * ws->ulDstPitch;
            WriteBlack(out, m.pictureColumn, ws->ul2vuyOrder);
            PackLine(*result, out + 2 * m.pictureColumn, ws->ul2vuyOrder == 1);
            const uint32_t right = m.pictureColumn + pictureWidth;
            WriteBlack(out + 2 * right, m.outputWidth - right, ws->ul2vuyOrder);
        }
    }
}

// ------------------------------------------------------------------------------------------- proxy

// 480 x 135 per field to 1440 x 540: 2:3 then 1:2 horizontally, 4x vertically; no colour change.
void ProxyUpscale(SYuvSdHdWSpace* ws)
{
    const uint8_t* sources[2] = {ws->pucSrc0, ws->pucSrc1};
    uint8_t* destinations[2] = {ws->pucDst0, ws->pucDst1};
    const SLinePlanes wide[2] = {Carve(ws->ausLine[0], 1440), Carve(ws->ausLine[1], 1440)};
    const SLinePlanes narrow = Carve(ws->ausLine[2], 480);
    const SLinePlanes middle = Carve(ws->ausLine[3], 720);
    const SLinePlanes out = Carve(ws->ausLine[2], 1440);
    const auto widen = [&](const uint8_t* field, uint32_t k, const SLinePlanes& to) {
        ReadLine(field + size_t{k} * ws->ulSrcPitch, ws, narrow);
        EachPlane(narrow, middle, TwoToThree, true);
        EachPlane(middle, to, OneToTwo, true);
    };
    // Lines 4i .. 4i + 3: s(i), mean(s(i), mean(s(i), s(i + 1))), then mean(s(i), s(i + 1)) twice.
    const auto mean = [](const SLinePlanes& a, const SLinePlanes& b, const SLinePlanes& to) {
        BlendPlanes(a, 0x8000, b, 0x8000, to);
    };
    for (int field = 0; field < (ws->pucSrc1 != nullptr ? 2 : 1); ++field) {
        for (uint32_t i = ws->ulStart; i < ws->ulStart + ws->ulCount; ++i) {
            widen(sources[field], i, wide[0]);
            widen(sources[field], std::min(i + 1, ws->ulSrcLines - 1), wide[1]);
            uint8_t* base = destinations[field] + size_t{4 * i} * ws->ulDstPitch;
            const bool twoVuy = ws->ul2vuyOrder == 1;
            PackLine(wide[0], base, twoVuy);
            mean(wide[0], wide[1], out);
            PackLine(out, base + 2 * size_t{ws->ulDstPitch}, twoVuy);
            PackLine(out, base + 3 * size_t{ws->ulDstPitch}, twoVuy);
            mean(wide[0], out, out);
            PackLine(out, base + ws->ulDstPitch, twoVuy);
        }
    }
}

} // namespace

// ----------------------------------------------------------------------------------------------- members

KvResult CYuvExpandYuyv::YuvExpand_1920_x_1080i_To_480i_16_9_yuyv(SYuvSdHdWSpace* ws)
{
    DownConvert(ws, {1920, DownVertical::Box98, 240, 0x71C7, 0});
    return KV_NOERROR;
}

KvResult CYuvExpandYuyv::YuvExpand_1920_x_1080i_To_480i_yuyv(SYuvSdHdWSpace* ws)
{
    DownConvert(ws, {1920, DownVertical::ThreeToOne, 180, 0x5555, 1});
    return KV_NOERROR;
}

KvResult CYuvExpandYuyv::YuvExpand_1920_x_1080i_To_576i_16_9_yuyv(SYuvSdHdWSpace* ws)
{
    DownConvert(ws, {1920, DownVertical::Linear158, 288, 0x8889, 0});
    return KV_NOERROR;
}

KvResult CYuvExpandYuyv::YuvExpand_1920_x_1080i_To_576i_yuyv(SYuvSdHdWSpace* ws)
{
    DownConvert(ws, {1920, DownVertical::FiveToTwo, 216, 0x6666, 0});
    return KV_NOERROR;
}

KvResult CYuvExpandYuyv::YuvExpand_1440_x_1080i_To_480i_16_9_yuyv(SYuvSdHdWSpace* ws)
{
    DownConvert(ws, {1440, DownVertical::Box98, 240, 0x71C7, 0});
    return KV_NOERROR;
}

KvResult CYuvExpandYuyv::YuvExpand_1440_x_1080i_To_480i_yuyv(SYuvSdHdWSpace* ws)
{
    DownConvert(ws, {1440, DownVertical::ThreeToOne, 180, 0x5555, 2});
    return KV_NOERROR;
}

KvResult CYuvExpandYuyv::YuvExpand_1440_x_1080i_To_576i_16_9_yuyv(SYuvSdHdWSpace* ws)
{
    DownConvert(ws, {1440, DownVertical::Linear158, 288, 0x8889, 0});
    return KV_NOERROR;
}

KvResult CYuvExpandYuyv::YuvExpand_1440_x_1080i_To_576i_yuyv(SYuvSdHdWSpace* ws)
{
    DownConvert(ws, {1440, DownVertical::FiveToTwo, 216, 0x6666, 0});
    return KV_NOERROR;
}

KvResult CYuvExpandYuyv::YuvExpand_480i_To_1080i_16_9_yuyv(SYuvSdHdWSpace* ws)
{
    UpConvert(ws, {240, UpHorizontal::OneToTwoThreeToFour, 1920, 0});
    return KV_NOERROR;
}

KvResult CYuvExpandYuyv::YuvExpand_480i_To_1080i_yuyv(SYuvSdHdWSpace* ws)
{
    UpConvert(ws, {240, UpHorizontal::OneToTwo, 1920, 240});
    return KV_NOERROR;
}

KvResult CYuvExpandYuyv::YuvExpand_576i_To_1080i_16_9_yuyv(SYuvSdHdWSpace* ws)
{
    UpConvert(ws, {288, UpHorizontal::OneToTwoThreeToFour, 1920, 0});
    return KV_NOERROR;
}

KvResult CYuvExpandYuyv::YuvExpand_576i_To_1080i_yuyv(SYuvSdHdWSpace* ws)
{
    UpConvert(ws, {288, UpHorizontal::OneToTwo, 1920, 240});
    return KV_NOERROR;
}

KvResult CYuvExpandYuyv::YuvExpand_480i_To_1440_x_1080i_16_9_yuyv(SYuvSdHdWSpace* ws)
{
    UpConvert(ws, {240, UpHorizontal::OneToTwo, 1440, 0});
    return KV_NOERROR;
}

KvResult CYuvExpandYuyv::YuvExpand_480i_To_1440_x_1080i_yuyv(SYuvSdHdWSpace* ws)
{
    UpConvert(ws, {240, UpHorizontal::TwoToThree, 1440, 180});
    return KV_NOERROR;
}

KvResult CYuvExpandYuyv::YuvExpand_576i_To_1440_x_1080i_16_9_yuyv(SYuvSdHdWSpace* ws)
{
    UpConvert(ws, {288, UpHorizontal::OneToTwo, 1440, 0});
    return KV_NOERROR;
}

KvResult CYuvExpandYuyv::YuvExpand_576i_To_1440_x_1080i_yuyv(SYuvSdHdWSpace* ws)
{
    UpConvert(ws, {288, UpHorizontal::TwoToThree, 1440, 180});
    return KV_NOERROR;
}

KvResult CYuvExpandYuyv::YuvExpand_480_x_270i_To_1440_x_1080i_yuyv(SYuvSdHdWSpace* ws)
{
    ProxyUpscale(ws);
    return KV_NOERROR;
}

KvResult CYuvExpandYuyv::SaveYuv422ForExpand(SYuvToYuyvWSpace* ws)
{
    // Per row pair: luma of the even row, its Cr and Cb, then the same for the odd row.
    for (uint32_t pair = 0; pair < ws->ulLines / 2; ++pair) {
        uint8_t* out = ws->pucStaging + size_t{pair} * ws->ulDstPitch;
        for (uint32_t row = 2 * pair; row < 2 * pair + 2; ++row, out += 32) {
            const uint8_t* chroma = ws->pucChromaBlocks + 16 * row;
            std::memcpy(out, ws->pucLumaBlocks + 16 * row, 16);
            std::memcpy(out + 16, chroma + 8, 8);
            std::memcpy(out + 24, chroma, 8);
        }
    }
    return KV_NOERROR;
}

KvResult CYuvExpandYuyv::YuvExpand_3_To_4_yuyv(SYuvExpandWSpace* ws)
{
    const uint32_t macroblocks = ws->ulSrcWidth / 16;
    const uint32_t pairPitch = 2 * ws->ulStagingHalfPitch;
    for (uint32_t row = 0; row < ws->ulLines; ++row) {
        uint8_t y[1440], cb[720], cr[720];
        for (uint32_t b = 0; b < macroblocks; ++b) {
            const uint8_t* in = ws->pucStaging + size_t{row / 2} * pairPitch + 64 * b + 32 * (row & 1);
            std::memcpy(y + 16 * b, in, 16);
            std::memcpy(cr + 8 * b, in + 16, 8);
            std::memcpy(cb + 8 * b, in + 24, 8);
        }
        // Every 3 samples p, q, r (then t) give p, (85p + 171q) / 256, (q + r) / 2, (171r + 85t) / 256.
        const auto expand = [](const uint8_t* in, uint32_t count, uint8_t* out) {
            for (uint32_t g = 0; g < count / 3; ++g) {
                const uint32_t p = in[3 * g], q = in[3 * g + 1], r = in[3 * g + 2];
                const uint32_t t = in[std::min(3 * g + 3, count - 1)];
                out[4 * g] = static_cast<uint8_t>(p);
                out[4 * g + 1] = static_cast<uint8_t>((85 * p + 171 * q + 128) >> 8);
                out[4 * g + 2] = static_cast<uint8_t>((128 * q + 128 * r + 128) >> 8);
                out[4 * g + 3] = static_cast<uint8_t>((171 * r + 85 * t + 128) >> 8);
            }
        };
        uint8_t wideY[1920], wideCb[960], wideCr[960];
        expand(y, 1440, wideY);
        expand(cb, 720, wideCb);
        expand(cr, 720, wideCr);
        uint8_t*& dst = (ws->pucDst1 != nullptr && (row & 1) != 0) ? ws->pucDst1 : ws->pucDst0;
        const ByteRoles r = Roles(ws->ul2vuyOrder);
        for (uint32_t pair = 0; pair < 960; ++pair) {
            uint8_t* px = dst + 4 * pair;
            px[r.y] = wideY[2 * pair];
            px[r.y + 2] = wideY[2 * pair + 1];
            px[r.cb] = wideCb[pair];
            px[r.cr] = wideCr[pair];
        }
        dst += ws->ulDstPitch;
    }
    return KV_NOERROR;
}

} // namespace com_velnor_kdt_SDK
