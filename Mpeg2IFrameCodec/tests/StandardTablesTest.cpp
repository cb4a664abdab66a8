// The tables taken from the MPEG-2 standard: a prefix-free intra code table and permutation scans.
#include "Mpeg2StandardTables.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace com_velnor_kdt_SDK;

namespace {
// Turns codes into strings of 0s and 1s so that the tests can look for one code at the start of
// another, which would make a bit stream ambiguous. Leading zeros are kept, so a code of 2 with
// length 3 reads "010". The scan tables need no strings and are checked as sets of positions.
std::string Text(SMpeg2VlcCode vlc)
{
    std::string s;
    for (int bit = static_cast<int>(vlc.length) - 1; bit >= 0; --bit)
        s += ((vlc.code >> bit) & 1) != 0 ? '1' : '0';
    return s;
}
} // namespace

TEST(Mpeg2StandardTables, IntraCoefficientCodesArePrefixFree)
{
    std::vector<std::string> codes{Text(kMpeg2IntraEndOfBlock), Text(kMpeg2IntraEscape)};
    std::set<std::pair<int, int>> pairs;
    for (const SMpeg2RunLevelCode& entry : g_mpeg2IntraVlcTable) {
        // The table holds the codes without their sign bit, so both signed forms are added and
        // compared with the end-of-block and escape codes.
        codes.push_back(Text(entry.vlc) + "0");
        codes.push_back(Text(entry.vlc) + "1");
        EXPECT_TRUE(pairs.insert({entry.run, entry.level}).second);
    }
    for (const std::string& a : codes) {
        for (const std::string& b : codes) {
            // Comparing addresses skips only an entry against itself; two equal codes at different
            // places still fail.
            if (&a != &b) {
                // rfind with position 0 can match only at the start, so it returns 0 exactly when
                // `a` is a prefix of `b`.
                EXPECT_NE(b.rfind(a, 0), 0u) << a << " is a prefix of " << b;
            }
        }
    }
}

TEST(Mpeg2StandardTables, VariableLengthTablesArePrefixFree)
{
    auto check = [](const SMpeg2VlcCode* table, int count) {
        for (int i = 0; i < count; ++i) {
            for (int j = 0; j < count; ++j) {
                if (i != j) {
                    EXPECT_NE(Text(table[j]).rfind(Text(table[i]), 0), 0u) << i << " " << j;
                }
            }
        }
    };
    check(g_mpeg2LumaDcSizeCodes, 12);
    check(g_mpeg2ChromaDcSizeCodes, 12);
    std::vector<SMpeg2VlcCode> increments(g_mpeg2AddressIncrementCodes, g_mpeg2AddressIncrementCodes + 33);
    // The escape is read from the same place in the stream as the increments, so it has to be
    // prefix-free together with them.
    increments.push_back(kMpeg2MacroblockEscape);
    check(increments.data(), static_cast<int>(increments.size()));
}

TEST(Mpeg2StandardTables, ScansArePermutations)
{
    for (const uint8_t* scan : {g_mpeg2ZigZagScan, g_mpeg2AlternateScan}) {
        std::set<int> seen(scan, scan + 64);
        EXPECT_EQ(seen.size(), 64u);
        // 64 different unsigned values with 63 as the largest can only be 0 to 63, each once.
        EXPECT_EQ(*seen.rbegin(), 63);
    }
    // Swapped tables would still pass as permutations; these entries tell the two scans apart.
    EXPECT_EQ(g_mpeg2AlternateScan[4], 1);
    EXPECT_EQ(g_mpeg2ZigZagScan[5], 2);
}
