// The scaler: requests programmed as the driver does, their queue, completion counter and bit 12, and the
// pictures they make: exact copies and clears, geometry of halving, pillarbox and letterbox, colour matrices,
// de-interlacing.
#include "EngineHost.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>

namespace EmulatorTest {
namespace {

using Emulator::Colour;
using Emulator::Picture;
using Emulator::bytesPerLine;
using Emulator::packPicture;
using Emulator::unpackPicture;

constexpr uint32_t kDoneBit = 1u << 12;
constexpr uint32_t kToHd = 1u << 29, kToSd = 1u << 30;

// This fixture writes sources and reads results straight through the board memory pointer, so only
// the scaler requests go through registers. ScalerUnseenTest below does without that pointer.
class ScalerTest : public ::testing::Test {
protected:
    void SetUp() override { useVirtualTime(); }

    // 100 ms of virtual time covers about seven full 1920x1080 passes of 13.824 ms, more than a
    // test here queues before calling it.
    void finish() { advance(100 * kNanosPerMilli); }
    // Nothing checks the range: the packed picture must fit in board memory from the address on.
    void store(uint32_t address, const Picture& picture, int format)
    {
        std::vector<uint8_t> bytes = packPicture(picture, format);
        memcpy(memory(address), bytes.data(), bytes.size());
    }
    Picture load(uint32_t address, int width, int height, int format, size_t pitch = 0)
    {
        return unpackPicture(memory(address), width, height, format, pitch);
    }
    uint8_t* memory(uint32_t address) { return box->boardMemory() + address; }

    LogCapture log;
    AttachedBox box;
    Host host{*box};
};

// A picture whose pixel pairs share their chroma, in 8-bit steps when `eightBit`, so that it packs exactly.
Picture noise(int width, int height, bool eightBit, unsigned seed)
{
    // The seed fixes the sequence, so a failing picture comes out the same on the next run.
    std::mt19937 random(seed);
    // In 8-bit steps the samples are 0, 4, 8 up to 1020, whose low two bits are 0 and can be
    // dropped without loss. Otherwise they take all 1024 values.
    auto sample = [&] { return uint16_t(eightBit ? random() % 256 * 4 : random() % 1024); };
    Picture picture(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; x += 2) {
            // The loop fills two pixels at a time, so the width must be even. The second pixel
            // gets its own luma and copies the chroma of the first.
            picture.at(x, y) = {sample(), sample(), sample()};
            picture.at(x + 1, y) = {sample(), picture.at(x, y).cb, picture.at(x, y).cr};
        }
    return picture;
}

// The two are 16 MB apart, so the pictures stored here do not overlap.
constexpr uint32_t kSource = 0, kDestination = 0x1000000;

TEST_F(ScalerTest, CopiesAndPackingConversionsAreExact)
{
    struct Case {
        int from, to, width, height;
    } cases[] = {{0, 0, 720, 486}, {1, 1, 720, 486}, {2, 2, 720, 486}, {3, 3, 1920, 1080}, {2, 3, 1280, 720},
                 {0, 1, 720, 576}, {3, 2, 720, 486}};
    for (const Case& c : cases) {
        // Formats 0 and 2 keep 8 bits a sample, so one of them on either side calls for 8-bit
        // steps. Going from 2 to 3 uses steps of 4, while 3 to 3 uses the full range.
        Picture picture = noise(c.width, c.height, c.from % 2 == 0 || c.to % 2 == 0, c.width + c.from);
        store(kSource, picture, c.from);
        // The request lists format, width, lines, line length in pixels and address, first for the
        // source and then for the destination.
        queueScaler(host, {c.from, c.width, c.height, c.width, kSource, c.to, c.width, c.height, c.width, kDestination});
        finish();
        EXPECT_EQ(load(kDestination, c.width, c.height, c.to), picture) << c.from << " to " << c.to;
    }
}

TEST_F(ScalerTest, ClearPaintsBlackOrSilenceInEveryFormat)
{
    for (int format = 0; format < 5; ++format) {
        // Format 4 is sized differently in a clear: each of its 960 units takes the bytes of two
        // format 0 pixels, and the clear must leave zeros instead of packed black.
        uint32_t width = format == 4 ? 960 : 1920, lines = 4;
        size_t line = bytesPerLine(format == 4 ? 2 * width : width, format == 4 ? 0 : format);
        // One byte more than the clear should touch is filled, as a guard. It must still be 0xAB
        // afterwards, while the region before it must have lost the pattern.
        memset(memory(kDestination), 0xAB, line * lines + 1);
        queueClear(host, width, lines, format, kDestination);
        finish();
        std::vector<uint8_t> expected(line * lines, 0);
        if (format < 4)
            expected = packPicture(Picture(width, lines), format);
        EXPECT_EQ(memcmp(memory(kDestination), expected.data(), expected.size()), 0) << "format " << format;
        EXPECT_EQ(*memory(kDestination + uint32_t(line * lines)), 0xAB);
    }
}

TEST_F(ScalerTest, HalvingKeepsEveryBar)
{
    Picture bars = Picture::bars(1920, 1080);
    store(kSource, bars, 3);
    queueScaler(host, {3, 1920, 1080, 1920, kSource, 3, 960, 540, 960, kDestination});
    finish();
    Picture half = load(kDestination, 960, 540, 3);
    // Bars of 240 pixels become 120 wide. The samples stay one pixel inside each edge: bar 1
    // covers 120 to 239 and is checked at 121, 180 and 238 against the source pixel 360, the
    // middle of that bar.
    for (int bar = 0; bar < 8; ++bar)
        for (int x : {bar * 120 + 1, bar * 120 + 60, bar * 120 + 118})
            for (int y : {0, 270, 539})
                ASSERT_EQ(half.at(x, y), bars.at(bar * 240 + 120, 0)) << "bar " << bar << " at " << x << "," << y;
}

TEST_F(ScalerTest, PillarboxCentresTheSdPictureInHdColours)
{
    const Colour orange{500, 300, 700};
    store(kSource, Picture(720, 486, orange), 2);
    // The clear has to be queued before the picture; requests run in order, and the other way
    // round it would wipe the picture out.
    queueClear(host, 1920, 1080, 2, kDestination);
    // No horizontal offset is given: a picture of 1440 in lines of 1920 is centred, (1920 - 1440)
    // / 2 = 240, and so covers pixels 240 to 1679.
    queueScaler(host, {2, 720, 486, 720, kSource, 2, 1440, 1080, 1920, kDestination, 0, 0, 2, false, false, kToHd});
    finish();
    Picture out = load(kDestination, 1920, 1080, 2);
    // The expected colour goes through the same 8-bit packing as the output, so that both lose the
    // same low bits. Two pixels are packed because a pair shares its chroma.
    std::vector<uint8_t> hd = packPicture(Picture(2, 1, Emulator::convertMatrix(orange, true)), 2);
    Colour expected = unpackPicture(hd.data(), 2, 1, 2).at(0, 0);
    for (int y : {0, 540, 1079}) {
        EXPECT_EQ(out.at(239, y), Emulator::kBlack);
        EXPECT_EQ(out.at(240, y), expected);
        EXPECT_EQ(out.at(1679, y), expected);
        EXPECT_EQ(out.at(1680, y), Emulator::kBlack);
    }
}

TEST_F(ScalerTest, LetterboxWritesOnlyBetweenTheBands)
{
    // Chroma 512 is neutral, so the conversion to SD leaves this grey unchanged and it can be
    // compared directly.
    const Colour grey{502, 512, 512};
    store(kSource, Picture(1920, 1080, grey), 3);
    queueClear(host, 720, 486, 3, kDestination);
    // 1080p 25 into NTSC 4:3: 360 lines, top offset 63 lowered to 62.
    queueScaler(host, {3, 1920, 1080, 1920, kSource, 3, 720, 360, 720, kDestination, 62, 0, 2, false, false, kToSd});
    finish();
    Picture out = load(kDestination, 720, 486, 3);
    EXPECT_EQ(out.at(360, 61), Emulator::kBlack);
    EXPECT_EQ(out.at(360, 62), grey);
    EXPECT_EQ(out.at(0, 421), grey);
    EXPECT_EQ(out.at(719, 422), Emulator::kBlack);
}

TEST_F(ScalerTest, RgbSourceConvertsWithTheMatrixTheRequestNames)
{
    const Emulator::Rgb rgb{200, 50, 100};
    std::vector<Emulator::Rgb> line(64, rgb);
    // 64 pixels of 4 bytes make a line of 256 bytes, with no gap between lines.
    for (int y = 0; y < 8; ++y)
        Emulator::packRgbLine(line.data(), 64, memory(kSource + y * 256));
    for (uint32_t matrix : {kToHd, kToSd}) {
        queueScaler(host, {4, 64, 8, 64, kSource, 3, 64, 8, 64, kDestination, 0, 0, 2, false, false, matrix});
        finish();
        EXPECT_EQ(load(kDestination, 64, 8, 3).at(33, 7), Emulator::toColour(rgb, matrix == kToHd));
    }
}

TEST_F(ScalerTest, DeinterlacerKeepsOneFieldAndFieldRequestsReadOne)
{
    const Colour upper{300, 400, 600}, lower{700, 600, 400};
    Picture woven(64, 16);
    // Even lines form the upper field and odd lines the lower, each in one colour, so a single
    // line from the wrong field spoils the comparison.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 64; ++x)
            woven.at(x, y) = y % 2 ? lower : upper;
    store(kSource, woven, 3);
    // With sequence 2 the request covers the whole 16 lines and de-interlacing fills them from the
    // chosen field. With sequence 1 or 0 the request is for 8 lines, taken from every second line
    // of the same woven source.
    struct Case {
        int sequence, lines;
        bool deinterlace, lowerField;
        Colour expected;
    } cases[] = {{2, 16, true, false, upper}, {2, 16, true, true, lower}, {1, 8, false, true, lower},
                 {0, 8, false, false, upper}};
    for (const Case& c : cases) {
        queueScaler(host, {3, 64, c.lines, 64, kSource, 3, 64, c.lines, 64, kDestination, 0, 0, c.sequence, c.deinterlace,
               c.lowerField});
        finish();
        EXPECT_EQ(load(kDestination, 64, c.lines, 3), Picture(64, c.lines, c.expected))
            << "sequence " << c.sequence << (c.lowerField ? ", lower" : ", upper");
    }
}

// Which source column and line each destination pixel takes: a picture whose luma names its pixel, scaled
// with the zooms the driver writes and the phases and first-line flag of the case.
struct AxisCase {
    const char* name;
    int sourceWidth, sourceLines, destinationWidth, destinationLines;
    int cropLeft;
    int64_t phase;  // -1: the driver's for a frame
    bool skipFirstLine;
    // Entry k is the source column or line expected at destination pixel or line k. The test
    // indexes these without a check, so they need as many entries as the destination has columns
    // and lines.
    std::vector<int> columns, lines;
};

class ScalerAxisTest : public ScalerTest, public ::testing::WithParamInterface<AxisCase> {};

TEST_P(ScalerAxisTest, ZoomAndPhasePickTheSourcePixels)
{
    const AxisCase& c = GetParam();
    Picture named(16, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            named.at(x, y) = {uint16_t(64 + 16 * y + x), 512, 512};
    store(kSource, named, 3);
    // The source lines are 16 pixels long although the cases read at most 8 of them, so a crop or
    // a pick outside the requested area shows up as another number and not as garbage.
    EmulatorTest::ScalerSpec spec{3, c.sourceWidth, c.sourceLines, 16, kSource, 3, c.destinationWidth,
                                  c.destinationLines, c.destinationWidth, kDestination};
    spec.cropLeft = c.cropLeft;
    spec.phase = c.phase;
    spec.skipFirstLine = c.skipFirstLine;
    queueScaler(host, spec);
    finish();
    Picture out = load(kDestination, c.destinationWidth, c.destinationLines, 3);
    for (int y = 0; y < c.destinationLines; ++y)
        for (int x = 0; x < c.destinationWidth; ++x)
            ASSERT_EQ(out.at(x, y).y, 64 + 16 * c.lines[y] + c.columns[x]) << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScalerAxisTest,
    ::testing::Values(
        // Reducing: the line that completes each destination line, from the phase on.
        AxisCase{"ReducingFrame", 8, 8, 4, 4, 0, -1, false, {0, 3, 5, 7}, {1, 3, 5, 7}},
        AxisCase{"ReducingFromAWholeLine", 8, 8, 4, 4, 0, 0x10000, false, {0, 3, 5, 7}, {0, 2, 4, 6}},
        AxisCase{"ReducingFromNothing", 8, 8, 4, 4, 0, 0, false, {0, 3, 5, 7}, {2, 4, 6, 7}},
        AxisCase{"FirstLineSkipped", 8, 8, 4, 4, 0, -1, true, {0, 3, 5, 7}, {3, 5, 7, 7}},
        AxisCase{"Cropped", 8, 8, 4, 4, 4, -1, false, {4, 7, 9, 11}, {1, 3, 5, 7}},
        // Enlarging: the nearest source sample to phase + k x step.
        AxisCase{"Enlarging", 4, 4, 8, 8, 0, -1, false, {0, 0, 1, 1, 2, 2, 3, 3}, {0, 0, 1, 1, 2, 2, 3, 3}},
        AxisCase{"EnlargingFromAPhase", 4, 4, 8, 8, 0, 0x80000 - 224694, false, {0, 0, 1, 1, 2, 2, 3, 3},
                 {1, 1, 1, 2, 2, 3, 3, 3}}),
    [](const auto& info) { return std::string(info.param.name); });

// Register 84: bit 25 fills the whole line from the picture's start, without bit 27 the lines go one in two.
TEST_F(ScalerTest, DestinationControlPlacesTheLines)
{
    // The marker is laid down first, so whatever the pass does not write stays recognisable.
    const Colour grey{502, 512, 512}, marker{300, 400, 600};
    store(kSource, Picture(6, 2, grey), 3);
    // A picture of 6 pixels in the middle of lines of 18: pixels 6 to 11.
    EmulatorTest::ScalerSpec narrow{3, 6, 2, 6, kSource, 3, 6, 2, 18, kDestination};
    for (uint32_t flip : {0u, 1u << 25}) {
        // Stored again for each round; otherwise the second would start from the first one's
        // result.
        store(kDestination, Picture(18, 2, marker), 3);
        narrow.destinationControlFlip = flip;
        queueScaler(host, narrow);
        finish();
        Picture out = load(kDestination, 18, 2, 3);
        EXPECT_EQ(out.at(11, 0), grey);
        // Pixel 12 is the first after the picture. It keeps the marker in a normal request and
        // turns grey when bit 25 extends the fill to the end of the line.
        EXPECT_EQ(out.at(12, 0), flip ? grey : marker) << flip;
    }
    EmulatorTest::ScalerSpec every{3, 6, 2, 6, kSource, 3, 6, 2, 6, kDestination};
    // The usual request has bit 27 set, so flipping it clears it.
    every.destinationControlFlip = 1u << 27;
    store(kDestination, Picture(6, 3, marker), 3);
    queueScaler(host, every);
    finish();
    Picture out = load(kDestination, 6, 3, 3);
    EXPECT_EQ(out.at(0, 0), grey);
    EXPECT_EQ(out.at(0, 1), marker);
    EXPECT_EQ(out.at(0, 2), grey);
}

TEST_F(ScalerTest, AddressesOffFourBytesWriteNothing)
{
    store(kDestination, Picture(6, 2, Emulator::kWhite), 3);
    // One request has its source off by 2 bytes, the other its destination off by 1; either is
    // enough to stop the writing.
    for (auto [source, destination] : {std::pair{kSource + 2, kDestination}, std::pair{kSource, kDestination + 1}}) {
        queueScaler(host, {3, 6, 2, 6, source, 3, 6, 2, 6, destination});
        finish();
    }
    EXPECT_EQ(load(kDestination, 6, 2, 3), Picture(6, 2, Emulator::kWhite));
    // Both requests still count as completed, so a driver waiting on the counter does not hang.
    EXPECT_EQ(host.read(Offset::ScalerCompletions), 2u);
    EXPECT_TRUE(log.contains("with an address off a 4-byte boundary: nothing written"));
}

TEST_F(ScalerTest, QueueCountsCompletionsOnTimeWithBit12)
{
    EXPECT_EQ(host.read(Offset::ScalerFree), 16u);
    for (int i = 0; i < 3; ++i)
        queueClear(host, 1920, 1080, 2, kDestination);  // 2,073,600 pixels at 150 Mpixels/s: 13.824 ms each
    // The request being worked on holds its place until it is done: 16 - 3 = 13.
    EXPECT_EQ(host.read(Offset::ScalerFree), 13u);
    // Stops one nanosecond short of the first completion, so that the next step of 1 shows the
    // counter and bit 12 change together and not early.
    advance(13824 * kNanosPerMicro - 1);
    EXPECT_EQ(host.read(Offset::ScalerCompletions), 0u);
    EXPECT_FALSE(host.read(Offset::InterruptStatus) & kDoneBit);
    advance(1);
    EXPECT_EQ(host.read(Offset::ScalerCompletions), 1u);
    EXPECT_TRUE(host.read(Offset::InterruptStatus) & kDoneBit);
    // The requests run one after another, so the other two need twice 13.824 ms more, and their
    // places come free again.
    advance(2 * 13824 * kNanosPerMicro);
    EXPECT_EQ(host.read(Offset::ScalerCompletions), 3u);
    EXPECT_EQ(host.read(Offset::ScalerFree), 16u);
    // The counter wraps at 32; a seventeenth request waiting is dropped.
    for (int i = 0; i < 17; ++i)
        queueClear(host, 2, 1, 2, kDestination);
    EXPECT_TRUE(log.contains("the queue is full"));
    // Two pixels take about 13 ns at this rate, so a millisecond is ample for all sixteen.
    advance(kNanosPerMilli);
    for (int i = 0; i < 16; ++i)
        queueClear(host, 2, 1, 2, kDestination);
    advance(kNanosPerMilli);
    // 3 + 16 + 16 = 35, which shows as 3. Had the dropped request counted, the result would be 4.
    EXPECT_EQ(host.read(Offset::ScalerCompletions), (3u + 32u) % 32);
}

TEST_F(ScalerTest, InjectedFaultsAndRequestsBeyondMemory)
{
    Emulator::Faults faults;
    faults.scalerQueueFull = true;
    box->setFaults(faults);
    EXPECT_EQ(host.read(Offset::ScalerFree), 0u);
    // Queued while the queue reports itself full, so it is lost: the counter further down reaches
    // 1 and not 2.
    queueClear(host, 2, 1, 2, kDestination);
    // Starts from no faults again; without this the queue would stay full and the next request
    // would be lost too.
    faults = {};
    faults.scalerNeverDone = true;
    box->setFaults(faults);
    queueClear(host, 2, 1, 2, kDestination);
    advance(kNanosPerSecond);
    EXPECT_EQ(host.read(Offset::ScalerCompletions), 0u);
    // A request that never completes keeps its place, even after a second.
    EXPECT_EQ(host.read(Offset::ScalerFree), 15u);
    box->setFaults({});
    // The request is long overdue, so it completes as soon as the fault is lifted and time moves
    // at all.
    advance(1);
    EXPECT_EQ(host.read(Offset::ScalerCompletions), 1u);
    // Starts 1 MB before 0x4000000 with more than two million pixels, so it runs over the end. It
    // still counts as completed below.
    queueClear(host, 1920, 1080, 2, 0x4000000 - 0x100000);
    finish();
    EXPECT_EQ(host.read(Offset::ScalerCompletions), 2u);
    EXPECT_TRUE(log.contains("beyond board memory: nothing written"));
}

// Board memory reached only through the engines, as the host reaches it: a pass is written once something comes to
// the bytes it touches, and must show exactly what it would have shown written at its time.
class ScalerUnseenTest : public ::testing::Test {
protected:
    void SetUp() override { useVirtualTime(); }

    void finish() { advance(100 * kNanosPerMilli); }
    void store(uint32_t address, const Picture& picture, int format)
    {
        m_buffers.push_back(packPicture(picture, format));
        // The direction flag sends host memory to the board; load() leaves it out to go the other
        // way. Each waits for the transfer, so a store is complete before the next request is
        // queued.
        dma.start(m_buffers.back(), address, kGpDmaStart | kGpDmaToBoard);
        finish();
    }
    Picture load(uint32_t address, int width, int height, int format)
    {
        // Sized for lines packed without gaps, as the transfer brings them over.
        m_buffers.emplace_back(bytesPerLine(width, format) * height);
        dma.start(m_buffers.back(), address, kGpDmaStart);
        finish();
        return unpackPicture(m_buffers.back().data(), width, height, format);
    }

    LogCapture log;
    AttachedBox box;
    Host host{*box};
    GpDmaHost dma{box, host};

private:
    // Adding at the end of a deque does not move its elements, so the buffers given to earlier
    // transfers stay where they were.
    std::deque<std::vector<uint8_t>> m_buffers;  // host memory the engine was given stays mapped
};

TEST_F(ScalerUnseenTest, APassShowsItsSourceAsItWasWhenItRan)
{
    const Picture first = noise(64, 16, false, 1);
    store(kSource, first, 3);
    queueScaler(host, {3, 64, 16, 64, kSource, 1, 64, 16, 64, kDestination});
    finish();
    // The source changes after the pass has run but before anything has read its result, so the
    // destination must still show the first picture.
    store(kSource, noise(64, 16, false, 2), 3);
    EXPECT_EQ(load(kDestination, 64, 16, 1), first);
}

TEST_F(ScalerUnseenTest, WovenFieldsChainedPassesAndOverwritesShowInOrder)
{
    constexpr uint32_t kOther = 0x100000, kWoven = 0x200000, kCopy = 0x300000, kWhole = 0x400000, kHalf = 0x500000;
    const Picture a = noise(64, 16, false, 3), b = noise(64, 16, false, 4);
    store(kSource, a, 3);
    store(kOther, b, 3);
    // Each field of a, one line in two of kWoven; then kWoven copied on.
    for (int field : {0, 1}) {
        ScalerSpec spec{3, 64, 8, 64, kSource, 3, 64, 8, 64, kWoven};
        spec.sequence = field;
        spec.topOffset = field;
        spec.destinationControlFlip = 1u << 27;
        queueScaler(host, spec);
    }
    // Reads kWoven before the host has looked at it, so it depends on both field passes queued
    // ahead of it.
    queueScaler(host, {3, 64, 16, 64, kWoven, 3, 64, 16, 64, kCopy});
    // b then a over all of kWhole; a then b over the upper half of kHalf.
    queueScaler(host, {3, 64, 16, 64, kOther, 3, 64, 16, 64, kWhole});
    // Covers all of the pass before it, so only this one may show.
    queueScaler(host, {3, 64, 16, 64, kSource, 3, 64, 16, 64, kWhole});
    queueScaler(host, {3, 64, 16, 64, kSource, 3, 64, 16, 64, kHalf});
    // Covers 8 of the 16 lines: the first 8 come from b and the rest must still come from the
    // earlier pass.
    queueScaler(host, {3, 64, 8, 64, kOther, 3, 64, 8, 64, kHalf});
    finish();
    Picture half = a;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 64; ++x)
            half.at(x, y) = b.at(x, y);
    // The host reads nothing until all seven requests are done, so their order can only come from
    // the box.
    EXPECT_EQ(load(kWoven, 64, 16, 3), a);
    EXPECT_EQ(load(kCopy, 64, 16, 3), a);
    EXPECT_EQ(load(kWhole, 64, 16, 3), a);
    EXPECT_EQ(load(kHalf, 64, 16, 3), half);
}

TEST_F(ScalerUnseenTest, AnOutputShowsThePassItPlays)
{
    constexpr uint32_t kStart = 1u << 31, kRepeat = 1u << 29, kConsecutiveLines = 2u << 24;  // format 0
    host.write(Offset::GenlockControl, 0);
    host.write(Offset::TickPeriod, 225654);  // NTSC timing
    host.write(Offset::TickLoadValue, 0);
    host.write(Offset::TickLoadStrobe, 1);
    host.write(Offset::SecondaryEnable, 1 | 16 << 4);
    box->recordOutputPictures(Emulator::VideoOutput::Secondary, 1);
    // 243 lines are one field of a 486-line picture. The 8-bit steps let it pass through formats 2
    // and 0 unchanged, so the comparison can be exact.
    const Picture field = noise(720, 243, true, 5);
    store(kSource, field, 2);
    queueScaler(host, {2, 720, 243, 720, kSource, 0, 720, 243, 720, kDestination});
    finish();
    // The host never reads kDestination itself; the output is the first to come to the pass's
    // result.
    host.write(Offset::SecondaryAddress, kDestination);
    host.write(Offset::SecondaryControl, kStart | kRepeat | kConsecutiveLines);
    // An NTSC frame lasts about 33.4 ms, so 40 ms is longer than one.
    advance(40 * kNanosPerMilli);
    std::vector<Emulator::OutputFrame> frames = box->outputFrames(Emulator::VideoOutput::Secondary);
    // Calling back() on an empty vector is undefined, so the test must stop here if nothing was
    // recorded.
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back().toPicture(), field);
}

}  // namespace
}  // namespace EmulatorTest
