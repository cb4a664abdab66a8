// Display-mode choice on scripted mode lists.
#include "DisplayModeMatcher.h"

#include <gtest/gtest.h>

namespace {

// Rates count frames, not fields: the 1080i 50 mode is listed at 25.0, while 720p 59.94, with a
// full picture each time, is 2 x kNtsc.
constexpr double kNtsc = 30000.0 / 1001.0;
constexpr double kFilm = 24000.0 / 1001.0;

DisplayModeCandidate mode(const char* name, uint32_t width, uint32_t height, double rate, uint32_t flag = 0)
{
    return {std::string("Velnor HL40 - ") + name, width, height, rate, flag};
}

// The parameters are not in the order of MovieFormat's fields, where the rate comes first and
// anamorphic precedes interlaced. Three neighbouring bools would swap without a compile error.
MovieFormat movie(int32_t width, int32_t height, double rate, bool interlaced, bool top = true, bool anamorphic = false)
{
    return {rate, width, height, anamorphic, interlaced, top};
}

TEST(DisplayModeMatcher, ScanModeOfNames)
{
    struct Case { const char* name; int32_t scan; };
    // PAL gives 0 and DV PAL 1, the same split by which the match below takes a top-field-first
    // movie to PAL and a bottom-field-first one to DV PAL.
    for (const Case& c : {Case{"NTSC", 1}, Case{"DV PAL", 1}, Case{"720p 59.94", 2}, Case{"486p 23.98 16:9", 2},
                          Case{"1080PsF 25", 3}, Case{"RED 2K 2:1 25", 3}, Case{"PAL", 0}, Case{"1080i 50", 0}})
        EXPECT_EQ(DisplayModeMatcher::scanMode(c.name), c.scan) << c.name;
}

TEST(DisplayModeMatcher, ChoosesByFieldsRateAnamorphosisAndFallsBackForSd)
{
    // The expected results below are positions in this list, and so are the erase of entry 5 and
    // the use of modes[8]: add new modes at the end.
    const std::vector<DisplayModeCandidate> modes = {
        mode("NTSC", 720, 486, kNtsc),           // 0
        mode("PAL", 720, 576, 25.0),             // 1
        mode("DV PAL", 720, 576, 25.0),          // 2
        mode("NTSC 16:9", 720, 486, kNtsc),      // 3
        mode("1080p 23.98", 1920, 1080, kFilm),  // 4
        mode("1080PsF 23.98", 1920, 1080, kFilm),// 5
        mode("720p 50", 1280, 720, 50.0),        // 6
        mode("720p 59.94", 1280, 720, 2 * kNtsc),// 7
        mode("1080i 50", 1920, 1080, 25.0, 1),   // 8: another pixel format
        mode("486p 23.98", 720, 486, kFilm),     // 9
    };
    struct Case {
        const char* what;
        MovieFormat movie;
        int32_t index, width, height;
    };
    // Rate examples: 56.0 is 6.0 from 720p 50 but about 3.94 from 720p 59.94, so 7 wins; 30.0 is
    // 20 from the first and about 29.94 from the second, so 6 wins. In the last case the size
    // handed back is 720x480 although the chosen mode 9 has 486 lines.
    const Case cases[] = {
        {"720x480 NTSC looked for as 486", movie(720, 480, kNtsc, true, false), 0, 720, 486},
        {"PsF taken for progressive 1080", movie(1920, 1080, kFilm, false), 5, 1920, 1080},
        {"PAL top field first", movie(720, 576, 25.0, true, true), 1, 720, 576},
        {"PAL bottom field first", movie(720, 576, 25.0, true, false), 2, 720, 576},
        {"anamorphic takes 16:9", movie(720, 486, kNtsc, true, false, true), 3, 720, 486},
        {"352x288 25 falls back to PAL", movie(352, 288, 25.0, true), 1, 720, 576},
        {"nearest rate for 720 lines", movie(1280, 720, 56.0, false), 7, 1280, 720},
        {"any rate below 1000 away", movie(1280, 720, 30.0, false), 6, 1280, 720},
        {"no mode, no fallback", movie(640, 480, 50.0, false), -1, 0, 0},
        {"23.98 SD falls back", movie(640, 480, kFilm, false), 9, 720, 480},
    };
    for (const Case& c : cases) {
        int32_t width = 0, height = 0;
        EXPECT_EQ(DisplayModeMatcher::match(c.movie, modes, &width, &height), c.index) << c.what;
        EXPECT_EQ(width, c.width) << c.what;
        EXPECT_EQ(height, c.height) << c.what;
    }
    // Without the PsF mode the progressive mode is taken; a box that lists nothing answers -1.
    std::vector<DisplayModeCandidate> noPsf = modes;
    // Only entries after the erased one move down, so 1080p 23.98 keeps index 4.
    noPsf.erase(noPsf.begin() + 5);
    int32_t width = 0, height = 0;
    EXPECT_EQ(DisplayModeMatcher::match(movie(1920, 1080, kFilm, false), noPsf, &width, &height), 4);
    // The single mode offered fits the movie in size and rate, which leaves its flag as the reason
    // for the -1.
    EXPECT_EQ(DisplayModeMatcher::match(movie(1920, 1080, 25.0, true), {modes[8]}, &width, &height), -1)
        << "other pixel formats are no candidates";
    // Cleared so that the 720x480 expected below can only come from this call: the SD fallback
    // size is written even when no mode is found.
    width = height = 0;
    EXPECT_EQ(DisplayModeMatcher::match(movie(640, 480, kNtsc, true), {}, &width, &height), -1);
    EXPECT_EQ(width, 720);
    EXPECT_EQ(height, 480);
}

} // namespace
