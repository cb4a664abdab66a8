// The serial flash's command layer: each instruction as one chip-select cycle, and on the box's flash.
#include <gmock/gmock.h>

#include <functional>

#include <IOKit/IOLib.h>

#include "BoardFixture.h"
#include "FakeBuses.h"
#include "M25p16.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using com_velnor_kdt_Quarnheim::M25p16;
using com_velnor_kdt_Quarnheim::M25p16Register_STATUS;
using com_velnor_kdt_Quarnheim::m25p16IdStruct;

namespace QuarnheimTest {
namespace {

// Checks the flash commands twice. With RecordingSpi, the exact bus calls of each instruction are
// compared, including what happens when opening or writing fails. BoxFlashTest then runs the same
// M25p16 class over the emulated buses against the box's flash, where a change needs write enable
// first and a wait for the busy bit afterwards.
TEST(FlashCommandTest, EachInstructionIsOneChipSelectCycle)
{
    uint8_t data[68] = {};
    uint8_t buffer[255];
    M25p16Register_STATUS status = {0};
    M25p16Register_STATUS protect = {0x1C};
    m25p16IdStruct identification;
    // In the recorded calls, open16 and close16 select and release chip 16, w: lists the bytes
    // sent in hex and r: gives the number of bytes read.
    struct Case {
        std::function<bool(M25p16&)> operation;
        std::vector<std::string> calls;
    };
    const std::string page68 = "w:" + hexBytes(data, 68);
    // Addresses go out as three bytes, highest first: 0x012345 becomes 01 23 45. The fast read
    // sends one more dummy byte after its address, hence 0B 1F FF 00 00.
    const Case cases[] = {
        {[](M25p16& f) { return f.writeEnable(); }, {"open16", "w:06", "close16"}},
        {[](M25p16& f) { return f.writeDisable(); }, {"open16", "w:04", "close16"}},
        {[&](M25p16& f) { return f.readStatusRegister(status); }, {"open16", "w:05", "r:1", "close16"}},
        {[&](M25p16& f) { return f.writeStatusRegister(protect); }, {"open16", "w:01 1C", "close16"}},
        {[&](M25p16& f) { return f.readIdentification(identification); }, {"open16", "w:9F", "r:20", "close16"}},
        {[&](M25p16& f) { return f.readDataBytes(0x012345, 4, buffer); },
         {"open16", "w:03 01 23 45", "r:4", "close16"}},
        {[&](M25p16& f) { return f.readDataBytesFast(0x1FFF00, 255, buffer); },
         {"open16", "w:0B 1F FF 00 00", "r:255", "close16"}},
        {[&](M25p16& f) { return f.pageProgram(0x000100, 68, data); }, {"open16", "w:02 00 01 00", page68, "close16"}},
        {[](M25p16& f) { return f.sectorErase(0x010000); }, {"open16", "w:D8 01 00 00", "close16"}},
        {[](M25p16& f) { return f.bulkErase(); }, {"open16", "w:C7", "close16"}},
        {[](M25p16& f) { return f.deepPowerDown(); }, {"open16", "w:B9", "close16"}},
        {[](M25p16& f) { return f.releaseFromDPD(); }, {"open16", "w:AB", "close16"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.calls[1]);
        RecordingSpi spi;
        M25p16 flash;
        flash.init(&spi, 16);
        EXPECT_TRUE(c.operation(flash));
        EXPECT_EQ(spi.calls, c.calls);
    }
}

TEST(FlashCommandTest, FailedOpenIsNotClosedAndFailedInstructionSkipsTheData)
{
    RecordingSpi spi;
    M25p16 flash;
    flash.init(&spi, 16);
    spi.failOpen = true;
    EXPECT_FALSE(flash.writeEnable());
    EXPECT_THAT(spi.calls, ElementsAre("open16"));

    // Assigning a new recorder clears the calls and failOpen but keeps the object's address, so
    // the pointer given to flash.init stays valid.
    spi = RecordingSpi();
    spi.failWrite = true;
    uint8_t buffer[4];
    EXPECT_FALSE(flash.readDataBytesFast(0, 4, buffer));
    // No read follows the failed instruction, but the close does; without it the chip would stay
    // selected.
    EXPECT_THAT(spi.calls, ElementsAre("open16", "w:0B 00 00 00 00", "close16"));
}

class BoxFlashTest : public BoardTest {
protected:
    BoxFlashTest()
    {
        bringUpBuses();
        m_flash.init(&m_spi, 16);
    }

    uint8_t status()
    {
        // Starts with all bits set, so a read that stored nothing cannot pass for an idle flash.
        M25p16Register_STATUS status = {0xFF};
        EXPECT_TRUE(m_flash.readStatusRegister(status));
        return status.value;
    }

    void waitIdle()
    {
        while (status() & M25p16Register_STATUS::kWriteInProgress) {
            IODelay(100);
        }
    }

    void enabled(const std::function<void()>& operation)
    {
        // The chip drops its write enable latch after every program, erase or status write, so
        // each operation needs its own.
        ASSERT_TRUE(m_flash.writeEnable());
        operation();
        waitIdle();
    }

    M25p16 m_flash;
};

TEST_F(BoxFlashTest, FastReadOfTheLastPageGivesTheHeader)
{
    uint8_t header[255];
    ASSERT_TRUE(m_flash.readDataBytesFast(0x1FFF00, 255, header));
    std::vector<uint8_t> flash = box().flashContents();
    EXPECT_THAT(header, ElementsAreArray(&flash[0x1FFF00], 255));
}

TEST_F(BoxFlashTest, ShortPageProgramLeavesTheRestErased)
{
    M25p16Register_STATUS unprotect = {0};
    // Protection has to go first, since the chip ignores an erase or program in a protected area.
    enabled([&] { m_flash.writeStatusRegister(unprotect); });
    enabled([&] { m_flash.sectorErase(0x1F0000); });
    std::vector<uint8_t> data(68, 0x42);
    enabled([&] { m_flash.pageProgram(0x1F0100, 68, data.data()); });

    std::vector<uint8_t> flash = box().flashContents();
    EXPECT_EQ(std::vector<uint8_t>(&flash[0x1F0100], &flash[0x1F0100 + 68]), data);
    // The page has 256 bytes: 68 programmed and 188 still erased.
    EXPECT_EQ(std::vector<uint8_t>(&flash[0x1F0100 + 68], &flash[0x1F0200]), std::vector<uint8_t>(188, 0xFF));
}

TEST_F(BoxFlashTest, StatusShowsWriteInProgressDuringAnErase)
{
    M25p16Register_STATUS unprotect = {0};
    enabled([&] { m_flash.writeStatusRegister(unprotect); });
    // Done without enabled(), which would wait for the erase to end before the busy bit could be
    // seen.
    ASSERT_TRUE(m_flash.writeEnable());
    ASSERT_TRUE(m_flash.sectorErase(0));
    EXPECT_TRUE(status() & M25p16Register_STATUS::kWriteInProgress);
    waitIdle();
    EXPECT_FALSE(status() & M25p16Register_STATUS::kWriteInProgress);
}

}  // namespace
}  // namespace QuarnheimTest
