// Bit-count estimator: its tables, exact sample counts against a scalar model, and the segment search.
#include "HuffmanEstimator.h"
#include "Mpeg2StandardTables.h"

#include <gtest/gtest.h>

#include <cstring>

#include <map>
#include <random>

using namespace com_velnor_kdt_SDK;

namespace {

// Scalar model: VLC bits of a scan-ordered block with every AC magnitude divided by 16 x 2^j.
uint16_t ReferenceCount(const int16_t* block, uint32_t j, bool round)
{
    // Built on the first call and kept for later ones; the key is (run, level), and the added bit
    // is the sign that follows an AC code.
    static std::map<std::pair<int, int>, int> lengths = [] {
        std::map<std::pair<int, int>, int> m;
        for (const SMpeg2RunLevelCode& e : g_mpeg2IntraVlcTable)
            m[{e.run, e.level}] = static_cast<int>(e.vlc.length) + 1;
        return m;
    }();
    uint32_t bits = 0;
    int run = 0;
    // Position 0, the DC term, is skipped. Zeros after the last non-zero level cost nothing, since
    // bits are added only where a level ends a run, and no end-of-block code is counted.
    for (int p = 1; p < 64; ++p) {
        // A negative value is read as its unsigned 16-bit pattern, so -1 counts as 65535.
        uint32_t m = static_cast<uint16_t>(block[p]);
        // Rounding adds half the divisor, 8 x 2^j, before the shift: with m = 24 and j = 0 it
        // gives (24 + 8) >> 4 = 2, while truncation gives 1.
        uint32_t level = round ? (m + (8u << j)) >> (j + 4) : m >> (j + 4);
        if (level == 0) {
            ++run;
            continue;
        }
        // A pair with no code of its own costs an escape: 6 bits of prefix, 6 of run and 12 of
        // level.
        auto found = lengths.find({run, static_cast<int>(level)});
        bits += found != lengths.end() ? found->second : 24;
        run = 0;
    }
    return static_cast<uint16_t>(bits);
}

// Each record's psScan points into the fixture's own blocks, so a test changes coefficients in
// place and the next HuffEstimator call works on them. The destructor body hands the workspace
// back while the estimator member is still alive.
class Estimator : public testing::Test {
protected:
    Estimator()
    {
        estimator.GetTechnoHandle(&handle, kKvcTechnoLocalityShared);
        estimator.AllocateWSpace(&ws, 5);
        ws->pHandle = handle;
        ws->ulDcRound = 64;
        ws->ulDcShift = 7;
        ws->ulGroups = 2;
        ws->ulDirect = 1;
        for (int k = 0; k < 5; ++k) {
            ws->ppRecords[k]->psScan = blocks[k];
            ws->ppRecords[k]->ulMinLumaMax = 0;
        }
        std::memset(blocks, 0, sizeof(blocks));
    }
    ~Estimator() override { estimator.ReleaseWSpace(ws); }

    CHuffmanEstimator estimator;
    CHuffEstimator_sse* handle = nullptr;
    SHuffEstMpeg2Wsp* ws = nullptr;
    int16_t blocks[5][12 * 64];
};

} // namespace

TEST(EstimatorTables, HoldTheirDefiningValues)
{
    CHuffmanEstimator estimator;
    EXPECT_EQ(CHuffmanEstimator::Log2Table[0], 0);
    EXPECT_EQ(CHuffmanEstimator::Log2Table[511], 2045);
    // Both entries fit 2^(n/8): 2^(120/8) is 32768, and 2^(127/8) is 60096.8, cut to 60096.
    EXPECT_EQ(CHuffmanEstimator::AntiLogHigh[120], 32768);
    EXPECT_EQ(CHuffmanEstimator::AntiLogHigh[127], 60096);
    EXPECT_EQ(CHuffmanEstimator::Log2Power2[3], 4096);
    EXPECT_EQ(CHuffmanEstimator::ulMapScale[30], 17); // scale 28
    EXPECT_EQ(CHuffmanEstimator::ulMapScale[112], 31);
    std::map<int, int> weights;
    for (uint32_t n = 0; n < kEstInterpolatedScales; ++n)
        weights[CHuffmanEstimator::ucInterpolatedScale[n]] = CHuffmanEstimator::LogDeltaScale[n];
    // The 31 non-linear scales less the seven powers of two from 1 to 64 leave 24. The size is
    // read before the lookups below, because operator[] would insert a missing scale.
    EXPECT_EQ(weights.size(), 24u);
    // The weight is 65536 x (1 - log2(scale / the power of two below it)), rounded down. For 3
    // that is 65536 x (1 - 0.58496) = 27199, and 96 = 64 x 1.5 has the same ratio, hence the same
    // weight.
    EXPECT_EQ(weights[3], 27199);
    EXPECT_EQ(weights[96], 27199);
    EXPECT_EQ(weights[5], 44438);
    EXPECT_EQ(weights[112], 12625);
    EXPECT_EQ(weights[72], 54399);
    EXPECT_EQ(weights[44], 35426);
    EXPECT_EQ(weights[104], 19631);
    EXPECT_EQ(CHuffmanEstimator::Mpeg2VLCBits[41][0], 24);
    EXPECT_EQ(CHuffmanEstimator::Mpeg2VLCBits[40][0], 16);
    EXPECT_EQ(CHuffmanEstimator::Mpeg2VLCBits[1][0], 3);
    // The level is the first index and the run the second: level 6 after a run of 2 has no code,
    // so it costs the escape.
    EXPECT_EQ(CHuffmanEstimator::Mpeg2VLCBits[6][2], 24);
}

TEST(EstimatorCounts, MatchTheScalarModelOnRandomBlocks)
{
    std::mt19937 random(31);
    for (int trial = 0; trial < 400; ++trial) {
        int16_t block[64];
        // Every fourth trial draws full 16-bit patterns, negative ones included. The others leave
        // about two thirds of the block zero to make long runs, with magnitudes up to trial x 20.
        for (int16_t& c : block)
            c = static_cast<int16_t>(trial % 4 == 0 ? random() : (random() % 3 == 0 ? random() % (1 + trial * 20) : 0));
        uint16_t rounded[6], truncated[6];
        CHuffmanEstimator::VLCCompute(block, rounded);
        CHuffmanEstimator::VLCComputeNoRound(block, truncated);
        for (uint32_t j = 0; j < 6; ++j) {
            ASSERT_EQ(rounded[j], ReferenceCount(block, j, true)) << trial << " sample " << j;
            ASSERT_EQ(truncated[j], ReferenceCount(block, j, false)) << trial << " sample " << j;
        }
    }
}

// Four macroblocks at once and the fifth alone, against the formula, with logarithms of every size (differences that
// wrap as unsigned 16-bit included).
TEST_F(Estimator, InterpolatedLogarithmsMatchTheScalarModel)
{
    std::mt19937 random(11);
    for (int trial = 0; trial < 50; ++trial) {
        for (auto& row : ws->ausLog) {
            for (uint16_t& log : row)
                log = static_cast<uint16_t>(trial % 2 == 0 ? random() : random() % 16384);
        }
        estimator.InterLogEntropy(ws);
        for (uint32_t n = 0; n < kEstInterpolatedScales; ++n) {
            // The highest set bit selects the row: scale 44 lies between 32 and 64, so rows 5 and
            // 6 are blended.
            uint32_t lower = 31 - static_cast<uint32_t>(__builtin_clz(CHuffmanEstimator::ucInterpolatedScale[n]));
            for (uint32_t mb = 0; mb < 5; ++mb) {
                uint16_t a = ws->ausLog[lower][mb], b = ws->ausLog[lower + 1][mb];
                // With a = 1000, b = 600 and the weight 27199 of scale 3, the result is 600 + (400
                // x 27199 >> 16) = 766. If a is below b, the difference wraps to a large positive
                // value instead of going negative.
                uint32_t expected = (b + ((uint32_t(uint16_t(a - b)) * CHuffmanEstimator::LogDeltaScale[n]) >> 16)) & 0xFFFF;
                ASSERT_EQ(ws->ausInterLog[n][mb], expected) << "trial " << trial << " scale " << n << " mb " << mb;
            }
        }
    }
}

TEST_F(Estimator, FlatSegmentTakesTheFinestCode)
{
    ws->ulBudget = 5000;
    ws->ulSliceStart = 1;
    estimator.HuffEstimator(ws);
    // Row code - 1 holds the estimate for a code. With empty blocks, scales that are powers of two
    // give 0 and the ones between them give 1: code 4 expects 0, code 3 expects 1.
    for (uint32_t code = 1; code <= 18; ++code) {
        uint32_t scale = CHuffmanEstimator::ucScaleFactor[code];
        EXPECT_EQ(ws->ausBitTable[code - 1][0], (scale & (scale - 1)) == 0 ? 0 : 1) << code;
    }
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(ws->ppRecords[k]->ulQuantCode, 1u);
    EXPECT_EQ(ws->ulFloorCount, 5u);
    EXPECT_EQ(ws->ulCeilCount, 0u);
}

TEST_F(Estimator, BudgetBelowTheFixedBitsTakesTheCoarsestCode)
{
    ws->ulBudget = 100;
    ws->ulSliceStart = 1;
    estimator.HuffEstimator(ws);
    uint32_t fixed = 0;
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(ws->ppRecords[k]->ulQuantCode, 18u);
        fixed += ws->aulFixedBits[k];
    }
    // Code 18 is scale 32, a power of two, so empty blocks add no AC bits and the fixed bits are
    // the whole estimate.
    EXPECT_EQ(ws->ulEstBits, fixed);
    EXPECT_EQ(ws->ulCeilCount, 5u);
    EXPECT_EQ(ws->ulFloorCount, 0u);

    CHuffmanEstimator::SetTableScale(handle, 1, 1);
    estimator.HuffEstimator(ws);
    EXPECT_EQ(ws->ppRecords[0]->ulQuantCode, 31u);
}

TEST_F(Estimator, BusyMacroblocksAreQuantisedUpToThreeTimesCoarser)
{
    std::mt19937 random(2);
    for (int k = 0; k < 5; ++k) {
        for (int i = 0; i < 8 * 64; ++i)
            blocks[k][i] = static_cast<int16_t>(i % 64 == 0 ? 0 : random() % 300);
    }
    ws->ppRecords[0]->ulMinLumaMax = 72;
    ws->ulSliceStart = 1;
    ws->ulBudget = 1000000;
    // This run is made for its side effect: it fills ausBitTable and aulFixedBits, from which the
    // tight budget below is worked out.
    estimator.HuffEstimator(ws);
    // With an allowance that just covers the first choice, no refinement step fits: the busy macroblock keeps
    // three times the segment's scale (code 3 at code 1), the calm ones the segment's code.
    uint32_t fixed = 0, total = ws->ausBitTable[2][0];
    for (int k = 0; k < 5; ++k) {
        fixed += ws->aulFixedBits[k];
        total += k == 0 ? 0 : ws->ausBitTable[0][k];
    }
    // Code 2 must cost more than code 3 here; otherwise refining the busy macroblock could still
    // fit the budget and the check for code 3 would prove nothing.
    ASSERT_GT(ws->ausBitTable[1][0], ws->ausBitTable[2][0]);
    ws->ulBudget = fixed + total + 1;
    estimator.HuffEstimator(ws);
    EXPECT_EQ(ws->ppRecords[0]->ulQuantCode, 3u);
    for (int k = 1; k < 5; ++k)
        EXPECT_EQ(ws->ppRecords[k]->ulQuantCode, 1u);
}

TEST_F(Estimator, TighterBudgetsChooseCoarserCodesAndFitTheEstimate)
{
    std::mt19937 random(8);
    for (int k = 0; k < 5; ++k) {
        for (int i = 0; i < 8 * 64; ++i)
            blocks[k][i] = static_cast<int16_t>(i % 64 == 0 ? random() % 4000 : random() % 600);
    }
    uint32_t previousMean = 0;
    for (uint32_t budget : {40000u, 20000u, 10000u, 6000u}) {
        ws->ulBudget = budget;
        ws->ulSliceStart = 1;
        // Cleared so that the bits of the previous, larger budget do not carry into this run.
        ws->ulLastBits = 0;
        estimator.HuffEstimator(ws);
        uint32_t mean = 0;
        for (int k = 0; k < 5; ++k)
            mean += ws->ppRecords[k]->ulQuantCode;
        EXPECT_GE(mean, previousMean) << budget;
        previousMean = mean;
        if (budget == 40000u) {
            EXPECT_LE(ws->ulEstBits, budget);
        }
    }
}

TEST_F(Estimator, CacheModeReusesClassAveragesOnceEveryClassIsKnown)
{
    ws->ulDirect = 0;
    CHuffmanEstimator::ClearEntropy(ws);
    std::mt19937 random(4);
    for (int k = 0; k < 5; ++k) {
        for (int i = 0; i < 8 * 64; ++i)
            blocks[k][i] = static_cast<int16_t>(i % 64 == 0 ? 0 : random() % 40);
        for (int b = 0; b < 8; ++b)
            ws->ppRecords[k]->asBlockMax[b] = 3; // class 0 everywhere
    }
    ws->ulBudget = 100000;
    ws->ulSliceStart = 1;
    estimator.HuffEstimator(ws);
    uint16_t firstRow[8];
    std::memcpy(firstRow, ws->ausSamples[1], sizeof(firstRow));
    // Other blocks of the same class now cost what the class's first group cost, whatever they hold.
    for (int i = 0; i < 8 * 64; ++i)
        blocks[1][i] = static_cast<int16_t>(i % 64 == 0 ? 0 : 500);
    // ClearEntropy is not called again, so the averages of the first run remain. The new value 500
    // is far above the earlier maximum of 39, so a fresh count of these blocks would change the
    // samples.
    estimator.HuffEstimator(ws);
    EXPECT_EQ(0, std::memcmp(firstRow, ws->ausSamples[1], sizeof(firstRow)));
}
