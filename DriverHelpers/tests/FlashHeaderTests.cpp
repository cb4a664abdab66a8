// Flash header validation, decoding and programming stamps, on the byte images the flash holds.
#include <DriverHelpers/firmwareFlashHeaderClass.h>

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

using com_velnor_kdt_DriverHelpers::firmwareFlashHeaderClass;

namespace {

// Both ends are included, hence the `+ 1`. The total builds up in an unsigned int and is cut to
// its low eight bits, so a result of 0 means the range balances modulo 256.
uint8_t sum(const uint8_t* bytes, size_t first, size_t last)
{
    return static_cast<uint8_t>(std::accumulate(bytes + first, bytes + last + 1, 0u));
}

// A header stamped once from blank: a valid format-1 header.
void stampBlank(firmwareFlashHeaderClass& header)
{
    // Validation comes first because its failure on a new header writes the blank image, with the
    // magic, marker and format bytes that update builds on; the false result is expected and
    // dropped.
    header.validate();
    header.update(7, 3, 2011, "V24B0A", "T00", "2.6.2.0002");
}

}  // namespace

TEST(FlashHeader, BlankImageIsResetAndAnUpdateMakesItValid)
{
    firmwareFlashHeaderClass header;
    EXPECT_FALSE(header.validate());
    const uint8_t* bytes = header.getBytes();
    const uint8_t blank[5] = {0x1D, 0xFC, 0xFF, 1, 1};
    EXPECT_EQ(std::memcmp(bytes, blank, sizeof(blank)), 0);
    for (size_t i = sizeof(blank); i < firmwareFlashHeaderClass::kHeaderSize; ++i) {
        ASSERT_EQ(bytes[i], 0) << i;
    }

    header.update(7, 3, 2011, "V24B0A", "T00", "2.6.2.0002");
    // The pointer taken before the update sees it, since getBytes gives the header's own storage.
    // Two ranges carry separate checksums: 0 to 67 and 68 to 254 each add up to 0 modulo 256.
    EXPECT_EQ(sum(bytes, 0, 67), 0);
    EXPECT_EQ(sum(bytes, 68, 254), 0);
    EXPECT_TRUE(header.validate());
}

TEST(FlashHeader, UpdateWritesTheDocumentedFields)
{
    firmwareFlashHeaderClass header;
    stampBlank(header);
    const uint8_t* bytes = header.getBytes();

    EXPECT_EQ(std::memcmp(bytes + 10, "2011-03-07", 11), 0);  // with its NUL
    EXPECT_EQ(std::memcmp(bytes + 30, "V24B0A", 6), 0);
    EXPECT_EQ(std::memcmp(bytes + 55, "2.6.2.0002\0", 11), 0);
    EXPECT_EQ(std::memcmp(bytes + 68, "T00", 3), 0);
    EXPECT_EQ(header.getVersion(), 0x24u);
    EXPECT_EQ(header.getBuild(), 0x0Au);
    EXPECT_EQ(header.getTrack(), 0u);
    EXPECT_EQ(header.getProgrammationYear(), 2011u);
    EXPECT_EQ(header.getProgrammationMonth(), 3u);
    EXPECT_EQ(header.getProgrammationDay(), 7u);
    EXPECT_EQ(header.getNumberOfProgrammation(), 1);
    EXPECT_TRUE(header.isProgrammedBySoftware());
}

TEST(FlashHeader, ProgrammingCountWrapsAndLongSoftwareTextIsCut)
{
    firmwareFlashHeaderClass header;
    stampBlank(header);
    uint8_t* bytes = header.getBytes();
    // Both bytes at 0xFF make the 16-bit count 65535 in either byte order, so the next update
    // wraps it to 0. The edit also breaks checksum 1, which update computes afresh.
    bytes[8] = 0xFF;
    bytes[9] = 0xFF;
    header.update(1, 1, 2012, "V25B01", "T1F", "123456789ABCDEF");
    EXPECT_EQ(header.getNumberOfProgrammation(), 0);
    // The 15 characters are cut to the 11-byte field at 55 to 65, which leaves no room for a NUL.
    EXPECT_EQ(std::memcmp(bytes + 55, "123456789AB", 11), 0);
    EXPECT_EQ(header.getTrack(), 0x1Fu);
    EXPECT_TRUE(header.validate());
}

TEST(FlashHeader, Format0HeaderIgnoresItsTail)
{
    firmwareFlashHeaderClass header;
    uint8_t* bytes = header.getBytes();
    const uint8_t start[5] = {0x1D, 0xFC, 0x44, 1, 0};
    std::memcpy(bytes, start, sizeof(start));
    std::memcpy(bytes + 30, "V10B02", 6);
    // Filler that would fail as a second range: 187 bytes of 0xA5 add up to 30855, which is 135
    // modulo 256.
    std::memset(bytes + 68, 0xA5, firmwareFlashHeaderClass::kHeaderSize - 68);
    bytes[67] = static_cast<uint8_t>(-sum(bytes, 0, 66));

    EXPECT_TRUE(header.validate());
    EXPECT_EQ(header.getVersion(), 0x10u);
    EXPECT_EQ(header.getTrack(), 0u);

    header.update(7, 3, 2011, "V24B0A", "T00", "2.6.2.0002");
    EXPECT_EQ(bytes[68], 0xA5);  // a format-0 header ends at its first checksum
    EXPECT_TRUE(header.validate());
}

TEST(FlashHeader, RejectsEachBrokenField)
{
    struct Case {
        const char* what;
        size_t offset;
        uint8_t value;
    };
    const Case cases[] = {
        {"byte 71 under checksum 2", 71, 0x01}, {"magic", 0, 0x1E},       {"revision", 3, 2},
        {"format 0 with marker 0xFF", 4, 0},    {"marker of format 1", 2, 0x44}, {"checksum 1", 67, 0x00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        firmwareFlashHeaderClass header;
        stampBlank(header);
        header.getBytes()[c.offset] = c.value;
        // Offset 71 lies outside checksum 1, and repairing byte 67 would undo the case that breaks
        // it.
        if (c.offset < 67) {
            // Keep checksum 1 right so that the field itself is what fails.
            header.getBytes()[67] = static_cast<uint8_t>(-sum(header.getBytes(), 0, 66));
        }
        EXPECT_FALSE(header.validate());
        EXPECT_EQ(header.getBytes()[30], 0);  // reset to blank
    }
}

TEST(FlashHeader, DigitsAcceptHexadecimalLettersAndNothingElse)
{
    firmwareFlashHeaderClass header;
    stampBlank(header);
    uint8_t* bytes = header.getBytes();
    // The letters x and y count as 0, so the version reads as 0, while lowercase 'a' still reads
    // as 10.
    std::memcpy(bytes + 30, "VxyB0a", 6);
    bytes[15] = 'B';  // a letter in the month counts 11
    // The month at bytes 15 and 16 weighs its digits by ten and is not limited to 12: 'B' and '3'
    // give 11 * 10 + 3 = 113.
    EXPECT_EQ(header.getVersion(), 0u);
    EXPECT_EQ(header.getBuild(), 0x0Au);
    EXPECT_EQ(header.getProgrammationMonth(), 113u);
}
