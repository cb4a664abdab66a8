// The player's rules that decide without the box: the display mode a sequence plays in, where a play starts on
// the board clock, buffer layouts, the audio cadence and words, the preferences block, the roll fields and the
// preview's geometry.
#include "AudioFormat.h"
#include "DisplayModeChoice.h"
#include "PlayerInstance.h"
#include "PlayerPreferences.h"
#include "PreferencesControllerClass.h"
#include "VelnorSDKSuite.h"
#include "UyvyPixels.h"
#include "VideoBufferClass.h"
#include "VideoThreadClass.h"
#include "VlnOpenGLView.h"

#include <Foundation/NSString.h>
#include <Foundation/NSValue.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

SDisplayModeVelnorSDK mode(const char* standard, uint32_t width, uint32_t height, double rate, uint32_t flag = 0)
{
    // Zeroed first, so fields the helper does not set have a defined value.
    SDisplayModeVelnorSDK m{};
    snprintf(m.name, sizeof m.name, "Velnor HL40%s YUV 8-bit", standard);
    m.width = width;
    m.height = height;
    m.refreshRate = rate;
    m.flag = flag;
    return m;
}

// The box's modes in the SDK's order (by standard), as the player sees them.
std::vector<SDisplayModeVelnorSDK> boxModes()
{
    const double ntsc = 30000.0 / 1001, film = 24000.0 / 1001, p5994 = 60000.0 / 1001;
    // Position matters: NTSC at index 0 is the expected fallback for an unknown size, and the last
    // entry repeats the 1080i 59.94 mode with its flag set.
    return {mode(" - NTSC", 720, 486, ntsc),          mode(" - PAL", 720, 576, 25),
            mode(" - DV PAL", 720, 576, 25),          mode(" - 720p 59.94", 1280, 720, p5994),
            mode(" - 1080i 50", 1920, 1080, 25),      mode(" - 1080i 59.94", 1920, 1080, ntsc),
            mode(" - 1080PsF 23.98", 1920, 1080, film), mode(" - NTSC 16:9", 720, 486, ntsc),
            mode(" - 1080p 23.98", 1920, 1080, film), mode(" - 1080i 59.94", 1920, 1080, ntsc, 1)};
}

// The sequence's values are width, height, pixel aspect as numerator and denominator, field order
// (0 progressive, 1 upper first, 2 lower first), frame rate and dynamic playback.
struct ModeCase {
    const char* what;
    SequenceFormat sequence;
    const char* expected;  // the chosen mode's name after the product name
};

TEST(DisplayModeChoice, PicksTheModeOfTheSequence)
{
    const float ntsc = 30000.0f / 1001, film = 24000.0f / 1001;
    // The pixel aspects tie in with the modes' own ratios: 10/11 is 0.9091 and 40/33 is 1.2121,
    // which separates the two NTSC modes of equal size. 59/54 is 1.0926 against PAL's 1.094, so
    // the match cannot demand equality. 1440 columns at 4/3 cover 1920 square ones.
    const ModeCase cases[] = {
        {"720x480 matches the 486-line NTSC", {720, 480, 10, 11, 2, ntsc, false}, " - NTSC"},
        {"NTSC 16:9 by its pixel aspect", {720, 480, 40, 33, 2, ntsc, false}, " - NTSC 16:9"},
        {"1440x1080 at 4/3 plays in 1920-wide 1080i", {1440, 1080, 4, 3, 1, ntsc, false}, " - 1080i 59.94"},
        {"DV PAL for lower field first", {720, 576, 59, 54, 2, 25, false}, " - DV PAL"},
        {"PAL for upper field first", {720, 576, 59, 54, 1, 25, false}, " - PAL"},
        {"PsF preferred to progressive at the same rate", {1920, 1080, 1, 1, 0, film, false}, " - 1080PsF 23.98"},
        {"720p progressive", {1280, 720, 1, 1, 0, 60000.0f / 1001, false}, " - 720p 59.94"},
        {"dynamic playback falls back to the full width", {1920, 1080, 1, 1, 1, ntsc, true}, " - 1080i 59.94"},
        {"the rate decides between two sizes alike", {1920, 1080, 1, 1, 1, 25, false}, " - 1080i 50"},
        {"a size the box lacks falls to index 0", {1024, 768, 1, 1, 0, 25, false}, " - NTSC"},
    };
    std::vector<SDisplayModeVelnorSDK> modes = boxModes();
    for (const ModeCase& c : cases) {
        uint32_t chosen = chooseDisplayMode(modes, c.sequence);
        // Stops the test here on a bad index, because the next line would read past the end of the
        // vector.
        ASSERT_LT(chosen, modes.size()) << c.what;
        EXPECT_EQ(std::string(modes[chosen].name), std::string("Velnor HL40") + c.expected + " YUV 8-bit") << c.what;
    }
}

// Compares indexes and not names, since the first three modes share one name. Index 0 is flagged
// and passed over; 1 and 2 are equal, so 1 is expected.
TEST(DisplayModeChoice, TiesGoToTheLowerIndexAndFlaggedModesAreNeverChosen)
{
    std::vector<SDisplayModeVelnorSDK> modes = {mode(" - 1080i 59.94", 1920, 1080, 30000.0 / 1001, 1),
                                                mode(" - 1080i 59.94", 1920, 1080, 30000.0 / 1001),
                                                mode(" - 1080i 59.94", 1920, 1080, 30000.0 / 1001)};
    EXPECT_EQ(chooseDisplayMode(modes, {1920, 1080, 1, 1, 1, 30000.0f / 1001, false}), 1u);
    // Kind 3 (PsF) wins over an equal progressive mode whichever comes first.
    std::vector<SDisplayModeVelnorSDK> psfLast = {mode(" - 1080p 23.98", 1920, 1080, 24000.0 / 1001),
                                                  mode(" - 1080PsF 23.98", 1920, 1080, 24000.0 / 1001)};
    // PsF stands second on purpose: a plain tie would go to index 0, so 1 shows that the
    // preference for PsF is applied before the tie rule.
    EXPECT_EQ(chooseDisplayMode(psfLast, {1920, 1080, 1, 1, 0, 24000.0f / 1001, false}), 1u);
}

TEST(DisplayModeChoice, AspectRatiosOfModes)
{
    // This mode and the next differ in name alone, so the ratio has to depend on the "16:9" in it.
    EXPECT_FLOAT_EQ(aspectRatioFromMode(mode(" - PAL 16:9", 720, 576, 25)), 1.4587f);
    EXPECT_FLOAT_EQ(aspectRatioFromMode(mode(" - PAL", 720, 576, 25)), 1.094f);
    EXPECT_FLOAT_EQ(aspectRatioFromMode(mode(" - NTSC 16:9", 720, 486, 29.97)), 1.2121f);
    EXPECT_FLOAT_EQ(aspectRatioFromMode(mode(" - NTSC", 720, 486, 29.97)), 0.9091f);
    // 2048 by 1024 is a 2:1 raster; showing it as 16:9 takes pixels of 1.7778 / 2 = 0.8889.
    EXPECT_FLOAT_EQ(aspectRatioFromMode(mode(" - RED 2K 16:9 23.98", 2048, 1024, 23.98)), 0.8889f);
    EXPECT_FLOAT_EQ(aspectRatioFromMode(mode(" - 1080i 59.94", 1920, 1080, 29.97)), 1.0f);
}

// The arguments are the current tick, the ticks in a frame and the delay in frames. For 1003, the
// delay gives 1003 + 2 * 8 = 1019, which rounds up to 128 * 8 = 1024.
TEST(PlayStart, RoundsUpToTheNextFrameBoundaryAfterTheDelay)
{
    EXPECT_EQ(VelnorSDKSuite::startTickFor(1000, 8, 2), 1016u);  // start frame 127
    EXPECT_EQ(VelnorSDKSuite::startTickFor(1003, 8, 2), 1024u);  // start frame 128
    // 1016 is already 127 * 8, so with no delay the rounding must not add a frame.
    EXPECT_EQ(VelnorSDKSuite::startTickFor(1016, 8, 0), 1016u);
}

TEST(FrameBuffers, RowBytesAndFormatsBySize)
{
    // BGRA takes 4 bytes a pixel and the 8-bit 4:2:2 formats 2. The v210 layout packs 48 pixels
    // into 128 bytes: 1920 pixels are 40 groups, 5120 bytes, while 1280 pixels need 26.67 groups,
    // rounded up to 27, or 3456 bytes. A format the function does not know gives 0.
    struct {
        uint32_t format;
        int32_t width, rowBytes;
    } const cases[] = {
        {kPlayerFormatBGRA, 1920, 7680}, {kPlayerFormatUYVY, 720, 1440}, {kPlayerFormatUYV7, 1920, 3840},
        {PLAYER_FOURCC('v', '2', '1', '0'), 1920, 5120}, {PLAYER_FOURCC('v', '2', '1', '1'), 1280, 3456},
        {PLAYER_FOURCC('y', 'u', 'v', '2'), 720, 0},
    };
    for (auto& c : cases)
        EXPECT_EQ(VideoBufferClass::rowBytesFor(c.format, c.width), c.rowBytes) << c.width;
    EXPECT_EQ(VideoThreadClass::renderFormatFor(1920), kPlayerFormatVUYA);
    EXPECT_EQ(VideoThreadClass::bufferFormatFor(1920), kPlayerFormatUYV7);
    // 720 is the last width that still gets the standard-definition formats, so this checks the
    // edge of the comparison.
    EXPECT_EQ(VideoThreadClass::renderFormatFor(720), kPlayerFormatvuya);
    EXPECT_EQ(VideoThreadClass::bufferFormatFor(720), kPlayerFormatUYVY);
}

TEST(FrameBuffers, AFrameLargerThanTheBufferIsRefused)
{
    // Declared before the buffer, which is given its address, so that it is destroyed after it.
    std::list<VideoBufferClass*> pool;
    VideoBufferClass buffer(1920, 1080, kPlayerFormatBGRA, nullptr, nullptr, nullptr, &pool);
    // 1920 x 1080 takes 8,294,400 bytes in BGRA, the format the buffer was made with, and half of
    // that in UYV7, so this description fits.
    EXPECT_TRUE(buffer.describe(1920, 1080, kPlayerFormatUYV7));
    EXPECT_FALSE(buffer.describe(2048, 1152, kPlayerFormatBGRA));  // 9,437,184 bytes
    // A refused description must leave the earlier one in place.
    EXPECT_EQ(buffer.width, 1920);
}

TEST(FrameBuffers, ThePreviewReadsTheHostsUyvy)
{
    // Pixel pairs as the host converts them (Cb Y0 Cr Y1), each pixel read back in BGRA: a white and a black
    // pixel, then the 709 primaries red and blue, whose chroma tells the two chroma bytes apart. Five pairs to a
    // line: eight pixels go through the vector path, the last two one by one.
    struct {
        // Red worked through: Y 63 gives 1.164 * 47 = 54.7; Cr 240 adds 1.793 * 112 = 200.8, so R
        // is about 255, while G and B come out near 0. The tolerance of 2 below absorbs the
        // rounding of the coded bytes.
        std::vector<uint8_t> pair;
        std::vector<uint8_t> bgra;
    } const cases[] = {
        {{128, 235, 128, 16}, {255, 255, 255, 255, 0, 0, 0, 255}},
        {{102, 63, 240, 63}, {0, 0, 255, 255, 0, 0, 255, 255}},
        {{240, 32, 118, 32}, {255, 0, 0, 255, 255, 0, 0, 255}},
    };
    for (auto& c : cases) {
        std::vector<uint8_t> line, bgra(40);
        for (int pair = 0; pair < 5; ++pair)
            line.insert(line.end(), c.pair.begin(), c.pair.end());
        // Ten columns from ten is the identity, so no scaling hides a misplaced pixel.
        uyvyToBGRA(line.data(), nearestColumns(10, 10), bgra.data(), true);
        for (size_t i = 0; i < bgra.size(); ++i)
            EXPECT_NEAR(bgra[i], c.bgra[i % 8], 2) << int(c.pair[1]) << " byte " << i;
    }
    EXPECT_EQ(nearestColumns(3, 1920), (std::vector<int32_t>{0, 640, 1280}));
}

// Every Cb, Cr pair with a spread of Y values: the vector path gives the same pixels as the one-pixel path, and
// both stay within one step of the matrix computed in floating point (limited range).
TEST(FrameBuffers, ThePreviewsConversionMatchesTheMatrix)
{
    struct Matrix {
        bool rec709;
        double crToR, cbToG, crToG, cbToB;
    } const matrices[] = {{true, 1.793, 0.213, 0.533, 2.112}, {false, 1.596, 0.391, 0.813, 2.018}};
    std::vector<uint8_t> line;
    // 65,536 pairs, or 131,072 pixels in one line. The Y values are products that wrap at 256,
    // which spreads them over the byte range without another loop.
    for (int cb = 0; cb < 256; ++cb)
        for (int cr = 0; cr < 256; ++cr)
            line.insert(line.end(), {uint8_t(cb), uint8_t(cb * 7 + cr * 13), uint8_t(cr), uint8_t(cb * 11 + cr * 3)});
    const std::vector<int32_t> all = nearestColumns(int32_t(line.size() / 2), int32_t(line.size() / 2));
    for (const Matrix& m : matrices) {
        std::vector<uint8_t> vector(all.size() * 4), single(4);
        uyvyToBGRA(line.data(), all, vector.data(), m.rec709);
        int mismatches = 0, worst = 0;
        for (int32_t column : all) {
            // A list of one column is too short for the eight-pixel vector path, so this takes the
            // one-pixel path.
            uyvyToBGRA(line.data(), {column}, single.data(), m.rec709);
            mismatches += memcmp(single.data(), &vector[size_t(column) * 4], 4) != 0;
            // Finds the pair a pixel shares: column 5 belongs to the pair starting at pixel 4,
            // byte 8, and its Y is byte 3 of that pair.
            const uint8_t* pair = &line[size_t(column & ~1) * 2];
            const double y = 1.164 * (pair[1 + (column & 1) * 2] - 16), u = pair[0] - 128, v = pair[2] - 128;
            // In the order B, G, R, to match the output bytes. Alpha is left out here, but the
            // memcmp above compares it between the two paths.
            const double expected[] = {y + m.cbToB * u, y - m.cbToG * u - m.crToG * v, y + m.crToR * v};
            for (int c = 0; c < 3; ++c) {
                const int rounded = int(std::lround(std::clamp(expected[c], 0.0, 255.0)));
                worst = std::max(worst, std::abs(single[size_t(c)] - rounded));
            }
        }
        // Checked once for each matrix, so a broken conversion gives one failure and not one for
        // each pixel.
        EXPECT_EQ(mismatches, 0) << (m.rec709 ? "709" : "601");
        EXPECT_LE(worst, 1) << (m.rec709 ? "709" : "601");
    }
}

TEST(Audio, CadencesBySequenceRate)
{
    // At 48,000 samples a second, a 29.97 frame lasts 1601.6 samples. Five frames make exactly
    // 8008, the sum of this cadence; at 59.94 the five make 4004.
    EXPECT_EQ(audioCadenceForRate(30000.0f / 1001), (AudioCadence{1602, 1601, 1602, 1601, 1602}));
    EXPECT_EQ(audioCadenceForRate(60000.0f / 1001), (AudioCadence{801, 801, 800, 801, 801}));
    for (auto [rate, samples] : {std::pair{25.0f, 1920u}, {24.0f, 2000u}, {30.0f, 1600u}, {60.0f, 800u}})
        EXPECT_EQ(audioCadenceForRate(rate), (AudioCadence{samples, samples, samples, samples, samples})) << rate;
}

TEST(Audio, HostSamplesBecomeClampedWordsOfTheBox)
{
    // Words carry 24 significant bits above a zero low byte, so 1.0 becomes 0x7FFFFF00, the
    // largest positive value, while -1.0 reaches 0x80000000 exactly. Values beyond the range clamp
    // to these, and NaN, which no comparison would catch, must become silence.
    struct {
        float sample;
        uint32_t word;
    } const cases[] = {
        {0.5f, 0x40000000}, {-0.5f, 0xC0000000}, {1.0f, 0x7FFFFF00}, {-1.0f, 0x80000000},
        {2.0f, 0x7FFFFF00}, {-2.0f, 0x80000000}, {0.0f, 0}, {std::numeric_limits<float>::quiet_NaN(), 0},
        {std::numeric_limits<float>::infinity(), 0x7FFFFF00},
    };
    for (auto& c : cases)
        EXPECT_EQ(boxAudioWord(c.sample), c.word) << c.sample;
}

TEST(Preferences, OnlyAValidBlockReplacesTheCurrentOne)
{
    PlayerPreferences stored = defaultPreferences();
    // Both fields are set away from their defaults (1 and 0), so the checks below can tell whether
    // the block was taken over.
    stored.reportDropFrame = 0;
    stored.audioPreRoll = 12;
    // Changes one field in a copy of the valid block, so a refusal can come from that field alone.
    auto withChange = [&](auto change) {
        PlayerPreferences block = stored;
        change(block);
        return block;
    };
    struct {
        const char* what;
        PlayerPreferences block;
        bool accepted;
    } const cases[] = {
        {"valid", stored, true},
        {"reserved word not zero", withChange([](PlayerPreferences& b) { b.reserved = 1; }), false},
        {"version 2", withChange([](PlayerPreferences& b) { b.version = 2; }), false},
        {"another signature", withChange([](PlayerPreferences& b) { b.signature = 0x564E4C56; }), false},
    };
    // The last case holds the valid signature with its bytes reversed, as the other byte order
    // would give.
    for (auto& c : cases) {
        PlayerPreferences current = defaultPreferences();
        EXPECT_EQ(acceptPreferences(&c.block, current), c.accepted) << c.what;
        EXPECT_EQ(current.audioPreRoll, c.accepted ? 12u : 0u) << c.what;
        EXPECT_EQ(current.reportDropFrame, c.accepted ? 0 : 1) << c.what;
    }
    PlayerPreferences current = defaultPreferences();
    EXPECT_FALSE(acceptPreferences(nullptr, current));
    const uint8_t signatureBytes[4] = {'V', 'N', 'L', 'V'};  // 'VLNV' stored little-endian
    EXPECT_EQ(memcmp(&current.signature, signatureBytes, 4), 0);
}

TEST(PreferencesDialog, RollFieldsTakeWholeNumbersFromZero)
{
    // The last text is above 2,147,483,647, the largest int32_t, and must be refused rather than
    // wrapped or cut. Spaces around a number are allowed.
    struct {
        const char* text;
        bool accepted;
        int32_t frames;
    } const cases[] = {{"12", true, 12}, {"0", true, 0}, {" 7 ", true, 7}, {"-1", false, 0}, {"1.5", false, 0},
                       {"abc", false, 0}, {"", false, 0}, {"99999999999", false, 0}};
    for (auto& c : cases) {
        int32_t frames = 0;
        EXPECT_EQ(PreferencesControllerClass::rollValue(NSString::string(c.text), frames), c.accepted) << c.text;
        EXPECT_EQ(frames, c.frames) << c.text;
    }
    int32_t frames = 0;
    // The value may also arrive as a number object, and the rule against negatives holds there
    // too.
    EXPECT_TRUE(PreferencesControllerClass::rollValue(NSNumber::numberWithInt(3), frames));
    EXPECT_EQ(frames, 3);
    EXPECT_FALSE(PreferencesControllerClass::rollValue(NSNumber::numberWithInt(-3), frames));
}

TEST(PreviewGeometry, TheViewRectangleZoomsAndPans)
{
    // The middle half: a quad twice the view, centred.
    auto middle = VlnOpenGLView::geometryFor(2.0f, 2.0f, {0.25f, 0.25f, 0.75f, 0.75f}, {});
    // The two terms cancel: -2 * 0.25 + 0.25 * 2 = 0, and likewise for y.
    EXPECT_FLOAT_EQ(middle.panX, 0.0f);
    EXPECT_FLOAT_EQ(middle.panY, 0.0f);
    // The top-left quarter: the quad moves right and down by one view half.
    auto topLeft = VlnOpenGLView::geometryFor(2.0f, 2.0f, {0.0f, 0.0f, 0.5f, 0.5f}, {});
    // Only the right edge contributes: 0.5 * 2 = 1. The quad then spans -1 to 3, so its left half
    // fills the view.
    EXPECT_FLOAT_EQ(topLeft.panX, 1.0f);
    EXPECT_FLOAT_EQ(topLeft.panY, -1.0f);
}

}  // namespace

namespace {

TEST(Creation, AZeroTimebaseIsRefusedBeforeAnythingIsAllocated)
{
    // Static because the lambdas below become plain function pointers and so cannot capture a
    // local.
    static int allocations = 0;
    PlayerMemoryFunctions memory{[](size_t) -> void* { ++allocations; return nullptr; }, [](void*) {}};
    PlayerStandardParms stdParms{1, &memory, nullptr};
    // One half of the timebase is zero in turn, so each check is exercised on its own.
    for (auto [rate, size] : {std::pair{0u, 1001u}, {30000u, 0u}}) {
        PlayerCreationRecord creation{};
        creation.timebaseRate = rate;
        creation.timebaseSampleSize = size;
        void* instance = nullptr;
        EXPECT_EQ(PlayerInstance::create(&stdParms, &instance, &creation), kPlayerFailure);
        EXPECT_EQ(instance, nullptr);
    }
    // The allocator returns null, so creation could also fail after calling it; the count is what
    // shows that the refusal came first.
    EXPECT_EQ(allocations, 0);
}

}  // namespace
