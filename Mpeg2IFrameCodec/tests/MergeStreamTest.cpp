// The stitch of a frame's pieces, whole and in parts: row lengths in the slice index and the 256-byte row rule.
#include "CompressionThread.h"
#include "EncodeTestSupport.h"
#include "Mpeg2Bitstream.h"
#include "QuantMatrices.h"

#include <gtest/gtest.h>

#include <random>

using namespace encode_test;

namespace {

struct Stitch {
    CHuffmanEncode encode;
    CYuy2_Yuv422 yuv;
    CYuv2YuvPlanar planar;
    CYuvExpandYuyv expand;
    CShuffle shuffle;
    CHuffmanEstimator estimator;
    CDctForward dct;
    // Held as 64-bit words for alignment. shared() splits the 3133440 bytes in two: 1044480 for
    // the first area and the remaining 2088960 for the second.
    std::vector<uint64_t> scratch = std::vector<uint64_t>(3133440 / 8);
    std::vector<SHuffBlock> picture = std::vector<SHuffBlock>(kRecordTableEntries);
    std::vector<SHuffBlock> alpha = std::vector<SHuffBlock>(kRecordTableEntries);
    Frame source = Frame(720, 480);
    stCompInfo frame{};

    Stitch()
    {
        frame.pucSource = source.data;
        frame.ulSourcePitch = source.pitch;
        frame.ulFrameCoding = 1;
        frame.eCoded = frame.eSource = kKvcRes720x480;
        frame.options = Options(kKvFormatMpeg2Sd, 50000000);
        frame.ulFramesPerSecond = 30;
        // 50000000 bits per second / 8 / 30 frames = 208333 bytes, rounded down.
        frame.ulBytesPerFrame = 208333;
        frame.ulScanIndex = 1;
        frame.pPictureTable = picture.data();
        frame.pAlphaTable = alpha.data();
        frame.pucMatrix = ucDefQuantTable[2];
        frame.ulCaption = 1;
        frame.aulCaption[0] = frame.aulCaption[1] = 0xFFFFFFFFu;
    }
    // The result points into this object, so a Stitch must outlive the worker built from it; the
    // tests declare it first for that reason.
    SCompressionShared shared()
    {
        auto* s = reinterpret_cast<uint8_t*>(scratch.data());
        return {&encode, &yuv, &planar, &expand, &shuffle, &estimator, &dct, s, s + 1044480};
    }
};

// Pieces of random bits and lengths (slice starts here and there) for every macroblock of a 720x480 frame.
void FillRandomPieces(Stitch& st, const std::vector<uint64_t>& bits, uint32_t seed)
{
    std::mt19937 random(seed);
    const uint8_t* data = reinterpret_cast<const uint8_t*>(bits.data());
    for (uint32_t mb = 0; mb < 30 * 45; ++mb) {
        uint32_t length = 1 + random() % 700;
        uint32_t kind = (mb % 45 == 0 || random() % 4 == 0) ? 1 : 0;
        // Entry 0 of the table is left alone. A piece starts at most 4088 bytes into the data and
        // is at most 700 bits (88 bytes) long, so the 1024 words the caller passes are enough.
        st.picture[mb + 1] = SHuffBlock{data + 8 * (random() % 512), 0, length | kind << kHuffBlockKindShift};
    }
}

// The stitch of a frame by MergeStream and by parts into buffers of the same bytes; true when parts were planned.
bool StitchBothWays(Stitch& st, CompressionThread& worker, std::vector<uint8_t>* whole, std::vector<uint8_t>* parts,
                    uint32_t* wholeProduced)
{
    // The frame keeps only a pointer to this local table, so planning, stitching and finishing all
    // have to happen before the function returns.
    std::vector<uint32_t> starts(kMaxRowsPerFrame + 2);
    st.frame.pulPartStarts = starts.data();
    st.frame.pucDestination = whole->data();
    // The byte count is copied out straight after this call, because the run in parts works on the
    // same frame.
    worker.MergeStream(&st.frame, false);
    *wholeProduced = st.frame.ulProduced;
    st.frame.pucDestination = parts->data();
    if (!worker.PlanParts(&st.frame))
        return false;
    // The bound is inclusive: there is one part more than there are rows, and FinishParts follows
    // only when all of them are stitched.
    for (uint32_t part = 0; part <= st.frame.ulRows; ++part)
        worker.StitchPart(part);
    worker.FinishParts(&st.frame);
    return true;
}

} // namespace

TEST(MergeStream, ARowOfExactly256BytesIsPaddedTo257WholeOrInParts)
{
    Stitch st;
    CompressionThread worker(0, &st.frame, st.shared());
    worker.SetProfile(kKvcRes720x480, kKvcRes720x480, &st.frame, kKvPolarityInterlacedFrame, kKvAspectRatioDefault);
    worker.InitComp(&st.frame);
    worker.EncodeHeader(&st.frame);

    // Row 0: a slice start of 2004 bits and 44 one-bit pieces (2048 bits); every other row 45 byte-sized slices.
    std::vector<uint64_t> bits(4096, 0);
    const uint8_t* zeros = reinterpret_cast<const uint8_t*>(bits.data());
    for (uint32_t mb = 0; mb < 30 * 45; ++mb) {
        bool rowZero = mb < 45;
        uint32_t length = rowZero ? (mb == 0 ? 2004 : 1) : 8;
        uint32_t kind = (!rowZero || mb == 0) ? 1 : 0;
        st.picture[mb + 1] = SHuffBlock{zeros, 0, length | kind << kHuffBlockKindShift};
    }
    // The equal 0xEE fill lets the comparison of whole buffers also show a stray byte that just
    // one of the two ways wrote beyond the produced length.
    std::vector<uint8_t> destination(1 << 16, 0xEE), parts(1 << 16, 0xEE);
    st.frame.ulDestinationCapacity = static_cast<uint32_t>(destination.size() - 64);
    uint32_t produced = 0;
    ASSERT_TRUE(StitchBothWays(st, worker, &destination, &parts, &produced));
    EXPECT_EQ(destination, parts);
    EXPECT_EQ(st.frame.ulProduced, produced);

    std::vector<uint8_t> s(destination.begin(), destination.begin() + st.frame.ulProduced);
    size_t index = 0;
    for (const StartCode& c : StartCodes(s)) {
        if (c.value == 0xB2 && s[c.offset + 7] == 0x19)
            index = c.offset + 8;
    }
    // Zero means that no matching user data was found; stopping here keeps the reads below from
    // taking other bytes for the index.
    ASSERT_NE(index, 0u);
    uint32_t header = s[index] | s[index + 1] << 8;
    // Lengths are stored low byte first. Row 0 holds 2004 + 44 = 2048 bits, exactly 256 bytes, so
    // one zero byte is appended, and the index must count it.
    EXPECT_EQ(s[index + 3] | s[index + 4] << 8, 257);
    EXPECT_EQ(s[index + 5], 0xF0);
    EXPECT_EQ(s[header + 256], 0x00);
    EXPECT_EQ(s[index + 6], 45);
    EXPECT_EQ(st.frame.ulProduced % 8, 0u);
    // Header, 257 bytes of row 0 and 29 rows of 45 bytes, rounded up to a multiple of 8: a header
    // of 100 bytes would give 1662, hence 1664.
    EXPECT_EQ(st.frame.ulProduced, (header + 257 + 29 * 45 + 7) / 8 * 8);
}

TEST(MergeStream, StitchedInPartsGivesTheSameBytesOrIsLeftToTheWholeStitch)
{
    std::vector<uint64_t> bits(1024);
    std::mt19937_64 random(7);
    for (uint64_t& word : bits)
        word = random();
    struct Case {
        const char* name;
        uint32_t seed;
        uint32_t capacity;      // destination bytes
        uint32_t type;
        uint32_t bytesPerFrame; // D10's constant size
        bool parts;             // planned in parts
    } cases[] = {
        {"random pieces", 1, 1 << 18, kKvFormatMpeg2Sd, 208333, true},
        {"other random pieces", 2, 1 << 18, kKvFormatMpeg2Sd, 208333, true},
        {"destination too small", 1, 20000, kKvFormatMpeg2Sd, 208333, false},
        {"D10 within its constant size", 3, 1 << 18, kKvFormatD10, 208333, true},
        {"D10 over its constant size", 3, 1 << 18, kKvFormatD10, 40000, false},
    };
    // The 1350 pieces average about 350 bits, some 59000 bytes in all, which exceeds both 20000
    // and 40000. Even at 700 bits each they would take 118125 bytes, well within 208333, so the
    // outcome does not hang on the seed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stitch st;
        st.frame.options = Options(c.type, 50000000);
        CompressionThread worker(0, &st.frame, st.shared());
        worker.SetProfile(kKvcRes720x480, kKvcRes720x480, &st.frame, kKvPolarityInterlacedFrame, kKvAspectRatioDefault);
        worker.InitComp(&st.frame);
        worker.EncodeHeader(&st.frame);
        FillRandomPieces(st, bits, c.seed);
        // Both limits are set after the header is written, so each case changes only what the
        // stitch has to fit into.
        st.frame.ulDestinationCapacity = c.capacity;
        st.frame.ulBytesPerFrame = c.bytesPerFrame;
        std::vector<uint8_t> whole(c.capacity + 64, 0xEE), parts(c.capacity + 64, 0xEE);
        uint32_t produced = 0;
        ASSERT_EQ(StitchBothWays(st, worker, &whole, &parts, &produced), c.parts);
        // When planning is refused, the second buffer was never stitched, so there is nothing to
        // compare.
        if (!c.parts)
            continue;
        EXPECT_EQ(st.frame.ulProduced, produced);
        EXPECT_EQ(whole, parts);
    }
}
