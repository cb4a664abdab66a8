// The resamplers' SSE2 kernels against scalar references of their numerics, on random lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "YUV_ExpandKernels.h"

namespace com_velnor_kdt_SDK {
namespace {

// Three planes with the 8 samples of room the kernels may use.
struct Planes {
    // Each plane is followed by 8 spare samples: width 720 puts cb at 728 and cr at 1096. p points
    // into storage, so copying a whole Planes would leave the copy's p on the source's samples.
    std::vector<uint16_t> storage;
    SLinePlanes p;
    explicit Planes(uint32_t width) : storage(2 * width + 32)
    {
        p = {storage.data(), storage.data() + width + 8, storage.data() + width + width / 2 + 16, width};
    }
    void Randomize(std::mt19937& rng)
    {
        for (uint32_t i = 0; i < p.width; ++i)
            p.y[i] = static_cast<uint16_t>(rng());
        for (uint32_t i = 0; i < p.width / 2; ++i) {
            p.cb[i] = static_cast<uint16_t>(rng());
            p.cr[i] = static_cast<uint16_t>(rng());
        }
    }
};

// High half of the product. The shift rounds down, so Hi(-1, 1) is -1 and not 0.
int32_t Hi(int32_t a, int32_t b) { return (a * b) >> 16; }
int32_t Saturate(int32_t v) { return std::clamp(v, -32768, 32767); }
// Saturates after every term, so near the limits the order of the terms matters.
int32_t Step(int32_t a, int32_t t, bool subtract) { return Saturate(subtract ? a - t : a + t); }

// Rewrites the caller's samples through the plane pointers. Luma goes first because it needs the
// chroma as it was before the second loop changes it.
void ReferenceMatrix(SLinePlanes p, const SColourMatrix& m)
{
    const uint32_t pairs = p.width / 2;
    std::vector<uint16_t> y(p.y, p.y + p.width);
    for (uint32_t i = 0; i < p.width; ++i) {
        // The last pair has no right neighbour and is averaged with itself, which leaves it
        // unchanged.
        const uint32_t k = i / 2, next = std::min(k + 1, pairs - 1);
        const auto seen = [&](const uint16_t* c) { return (i & 1) == 0 ? c[k] : (c[k] + c[next] + 1) >> 1; };
        const int32_t cb = static_cast<int16_t>(seen(p.cb) - 0x8000), cr = static_cast<int16_t>(seen(p.cr) - 0x8000);
        // Halving brings luma into the signed 16-bit range at the cost of its lowest bit. The
        // doubling below restores the scale, so results are even and at most 65534.
        const int32_t v = Step(Step(y[i] >> 1, Hi(cb, m.yCb), m.subtractLuma), Hi(cr, m.yCr), m.subtractLuma);
        p.y[i] = static_cast<uint16_t>(2 * std::max(0, v));
    }
    for (uint32_t k = 0; k < pairs; ++k) {
        // Both values are read before either is stored, since each output mixes the old cb and cr.
        const int32_t cb = static_cast<int16_t>(p.cb[k] - 0x8000), cr = static_cast<int16_t>(p.cr[k] - 0x8000);
        // The sample itself is added to its own product, so cbCb and crCr hold only the gain
        // beyond 1.
        p.cb[k] = static_cast<uint16_t>(Step(Saturate(cb + Hi(cb, m.cbCb)), Hi(cr, m.cbCr), m.subtractChroma) + 0x8000);
        p.cr[k] = static_cast<uint16_t>(Step(Saturate(cr + Hi(cr, m.crCr)), Hi(cb, m.crCb), m.subtractChroma) + 0x8000);
    }
}

bool SamePlanes(const SLinePlanes& a, const SLinePlanes& b)
{
    // The spare samples are left out, as a kernel may write there.
    return std::equal(a.y, a.y + a.width, b.y) && std::equal(a.cb, a.cb + a.width / 2, b.cb) &&
           std::equal(a.cr, a.cr + a.width / 2, b.cr);
}

TEST(YuvExpandKernels, MatricesMatchTheReference)
{
    std::mt19937 rng(601709);
    for (const SColourMatrix* m : {&kMatrix709To601, &kMatrix601To709}) {
        for (const uint32_t width : {720u, 960u}) {
            for (int trial = 0; trial < 50; ++trial) {
                Planes got(width), expected(width);
                got.Randomize(rng);
                // Only the samples are copied. The sizes are equal, so the vector keeps its buffer
                // and expected.p stays valid.
                expected.storage = got.storage;
                ApplyMatrix(got.p, *m);
                ReferenceMatrix(expected.p, *m);
                ASSERT_TRUE(SamePlanes(got.p, expected.p)) << width << " trial " << trial;
            }
        }
    }
}

TEST(YuvExpandKernels, UnpackAndPackMatchTheReferenceInBothByteOrders)
{
    std::mt19937 rng(422);
    for (const bool twoVuy : {false, true}) {
        for (const uint32_t width : {720u, 1080u, 1920u}) {
            std::vector<uint8_t> line(2 * width);
            for (auto& b : line)
                b = static_cast<uint8_t>(rng());
            Planes planes(width);
            UnpackLine(line.data(), twoVuy, planes.p);
            // Byte places within a 4-byte pair. In '2vuy' order the luma of pixel 3 is at 4 * 1 +
            // 1 + 2 = 7.
            const uint32_t y = twoVuy ? 1 : 0, cb = twoVuy ? 0 : 1, cr = twoVuy ? 2 : 3;
            for (uint32_t i = 0; i < width; ++i)
                ASSERT_EQ(planes.p.y[i], line[4 * (i / 2) + y + 2 * (i % 2)] << 8);
            for (uint32_t k = 0; k < width / 2; ++k) {
                ASSERT_EQ(planes.p.cb[k], line[4 * k + cb] << 8);
                ASSERT_EQ(planes.p.cr[k], line[4 * k + cr] << 8);
            }
            // Packing rounds (v + 128) >> 8 and saturates at 255.
            planes.Randomize(rng);
            std::vector<uint8_t> packed(2 * width);
            PackLine(planes.p, packed.data(), twoVuy);
            // 0x1280 rounds up to 0x13, while 0xFFFF would give 256 and needs the limit.
            const auto byte = [](uint16_t v) { return std::min(255, (v + 128) >> 8); };
            for (uint32_t i = 0; i < width; ++i)
                ASSERT_EQ(packed[4 * (i / 2) + y + 2 * (i % 2)], byte(planes.p.y[i])) << i;
            for (uint32_t k = 0; k < width / 2; ++k) {
                ASSERT_EQ(packed[4 * k + cb], byte(planes.p.cb[k]));
                ASSERT_EQ(packed[4 * k + cr], byte(planes.p.cr[k]));
            }
        }
    }
}

TEST(YuvExpandKernels, BlendMatchesTheReference)
{
    std::mt19937 rng(9);
    // Counts below, at and past multiples of 8, the samples in one SSE2 register; 3843 leaves 3
    // over. These buffers have no spare room.
    for (const uint32_t count : {1u, 7u, 8u, 2160u, 3843u}) {
        std::vector<uint16_t> a(count), b(count), out(count);
        for (uint32_t i = 0; i < count; ++i) {
            a[i] = static_cast<uint16_t>(rng());
            b[i] = static_cast<uint16_t>(rng());
        }
        // 0xFFFF is just under 1, so with a zero second weight 1000 becomes 999. The last pair
        // adds up to nearly 2 and drives bright samples into the 65535 limit.
        for (const auto& [wa, wb] : {std::pair<uint32_t, uint32_t>{0xFFFF, 0}, {0x38E4, 0xC71C}, {0x8000, 0x8000}, {0xFFFF, 0xFFFF}}) {
            BlendLines(a.data(), wa, b.data(), wb, out.data(), count);
            for (uint32_t i = 0; i < count; ++i)
                ASSERT_EQ(out[i], std::min<uint32_t>(65535, ((a[i] * wa) >> 16) + ((b[i] * wb) >> 16))) << i;
        }
    }
}

} // namespace
} // namespace com_velnor_kdt_SDK
