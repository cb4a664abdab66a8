// The serial flash behind SPI chip select 16, driven with the instructions the board driver sends.
#include "BoxHost.h"

#include "Emulator/FirmwareImage.h"

#include <gtest/gtest.h>

namespace EmulatorTest {
namespace {

// Bits 2 to 4 of the status select the protected area: all three cover the whole chip, 0x04 alone
// the top 64 KB.
constexpr uint8_t kBusy = 0x01, kWriteEnabled = 0x02, kProtectAll = 0x1C;

// A box with its factory flash, which starts out protected, so tests that modify it call unprotect
// first. Each helper sets the write enable latch, sends one instruction and waits until the flash
// is idle.
class FlashTest : public ::testing::Test {
protected:
    void SetUp() override { useVirtualTime(); }

    void unprotect()
    {
        host.flashWriteEnable();
        host.flashWriteStatus(0x00);
        host.flashWaitIdle();
    }
    // Also used where a refusal is expected: the flash then stays idle, and the wait returns
    // without an erase having run.
    void eraseSector(uint32_t address)
    {
        host.flashWriteEnable();
        host.flashSectorErase(address);
        host.flashWaitIdle();
    }
    void program(uint32_t address, const std::vector<uint8_t>& data)
    {
        host.flashWriteEnable();
        host.flashPageProgram(address, data);
        host.flashWaitIdle();
    }

    // Declared before the box, so it captures messages from the box's construction and outlives
    // it.
    LogCapture log;
    AttachedBox box;
    Host host{*box};
};

TEST_F(FlashTest, FastReadAndReadReturnTheHeaderPage)
{
    auto header = Emulator::makeFlashHeader(Emulator::kSupportedFirmware);
    EXPECT_EQ(host.flashFastRead(0x1FFF00, 255), header);
    // The plain read instruction, with the address 0x1FFF00 sent high byte first.
    EXPECT_EQ(host.spiCommand(kFlash, {0x03, 0x1F, 0xFF, 0x00}, 255), header);
}

TEST_F(FlashTest, IdentificationNamesTheChip)
{
    auto id = host.spiCommand(kFlash, {0x9F}, 20);
    ASSERT_TRUE(id);
    // The third byte gives the capacity as a power of two: 2^0x15 is 2 MB, which ends just after
    // the header page.
    EXPECT_EQ(std::vector<uint8_t>(id->begin(), id->begin() + 4), (std::vector<uint8_t>{0x20, 0x20, 0x15, 0x10}));
}

TEST_F(FlashTest, FactoryFlashIsProtectedUntilTheStatusIsRewritten)
{
    EXPECT_EQ(host.flashStatus(), kProtectAll);
    eraseSector(0);
    EXPECT_EQ(box->flashContents()[2], 0xAA);  // untouched: still the sync word
    EXPECT_TRUE(log.contains("sector erase at 0x000000 refused"));
    // The status reads 0x1E: the latch stays set because no operation ran to clear it.
    EXPECT_EQ(host.flashStatus(), kProtectAll | kWriteEnabled);  // a refused erase keeps the latch
    unprotect();
    EXPECT_EQ(host.flashStatus(), 0);
    eraseSector(0);
    EXPECT_EQ(box->flashContents()[2], 0xFF);
}

TEST_F(FlashTest, ProtectionCoversTheTopSectors)
{
    unprotect();
    host.flashWriteEnable();
    host.flashWriteStatus(0x04);  // the top 64 KB
    host.flashWaitIdle();
    // The sector at 0x1F0000 is the protected 64 KB exactly, and the one at 0x1E0000 ends just
    // below it.
    eraseSector(0x1F0000);
    EXPECT_TRUE(log.contains("sector erase at 0x1f0000 refused"));
    eraseSector(0x1E0000);
    EXPECT_FALSE(log.contains("0x1e0000"));
    host.flashWriteEnable();
    // A bulk erase would reach the protected sector too, so protecting a single sector is enough
    // to refuse it.
    host.spiCommand(kFlash, {0xC7});
    host.drain();
    EXPECT_TRUE(log.contains("bulk erase refused"));
}

TEST_F(FlashTest, ProgramOnlyClearsBitsAndWrapsWithinItsPage)
{
    unprotect();
    eraseSector(0);
    std::vector<uint8_t> data(32);
    // Both halves hold 0xF0 to 0xFF. Programmed at 0xF0, the first 16 bytes reach the end of the
    // page and the other 16 wrap to offsets 0x00 to 0x0F, so offset 0 holds 0xF0 before the second
    // program.
    for (int i = 0; i < 32; ++i)
        data[i] = uint8_t(0xF0 | i);
    program(0xF0, data);
    program(0x00, {0x0F});
    auto flash = box->flashContents();
    EXPECT_EQ(flash[0xF0], 0xF0);
    EXPECT_EQ(flash[0xFF], 0xFF);
    EXPECT_EQ(flash[0x00], 0x0F & 0xF0);  // wrapped to the page start, then ANDed
    EXPECT_EQ(flash[0x0F], 0xFF);
    EXPECT_EQ(flash[0x10], 0xFF);
    EXPECT_EQ(flash[0x100], 0xFF);  // the next page is untouched
}

TEST_F(FlashTest, ShortProgramLeavesTheRestOfThePageErased)
{
    unprotect();
    eraseSector(0x1F0000);
    // 68 bytes is the length of a format-0 header, so this is how such a header lies in its page.
    std::vector<uint8_t> header(68, 0x11);
    program(0x1FFF00, header);
    auto flash = box->flashContents();
    EXPECT_EQ(flash[0x1FFF00 + 67], 0x11);
    EXPECT_EQ(flash[0x1FFF00 + 68], 0xFF);
}

TEST_F(FlashTest, ModifyingNeedsTheWriteEnableLatchWhichTheOperationClears)
{
    unprotect();
    host.flashPageProgram(0x1000, {0x00});
    host.drain();
    EXPECT_TRUE(log.contains("page program without write enable"));
    // A set duration makes the busy phase visible: busy and latch read 3 together while the erase
    // runs, and both drop when its 2 ms are over.
    box->setFlashTimings({.sectorErase = 2 * kNanosPerMilli});
    host.flashWriteEnable();
    host.flashSectorErase(0x10000);
    EXPECT_EQ(host.flashStatus(), kBusy | kWriteEnabled);
    advance(2 * kNanosPerMilli);
    EXPECT_EQ(host.flashStatus(), 0);
}

TEST_F(FlashTest, InstructionsWhileBusyAreIgnored)
{
    unprotect();
    // Erased beforehand, so that a 0xFF at 0x100 afterwards proves the second program never ran.
    eraseSector(0);
    box->setFlashTimings({.pageProgram = 10 * kNanosPerMilli});
    host.flashWriteEnable();
    host.flashPageProgram(0, {0x00});
    // The first program still has 10 ms to run, so this write enable is dropped, and so is the
    // program after it; neither is kept for later.
    host.flashWriteEnable();
    host.flashPageProgram(0x100, {0x00});
    host.drain();
    EXPECT_TRUE(log.contains("flash busy: instruction 0x06 ignored"));
    host.flashWaitIdle();
    EXPECT_EQ(box->flashContents()[0x100], 0xFF);
}

TEST_F(FlashTest, IncompleteInstructionsAreNotCarriedOut)
{
    unprotect();
    host.flashWriteEnable();
    // A sector erase needs its code and three address bytes. The count in the log includes the
    // code, hence 3 bytes here.
    host.spiCommand(kFlash, {0xD8, 0x00, 0x00});  // address cut short
    host.drain();
    EXPECT_TRUE(log.contains("sector erase ended after 3 bytes"));
    EXPECT_EQ(box->flashContents()[0], 0xFF);  // still the sync word's first byte
    EXPECT_EQ(box->flashContents()[2], 0xAA);
}

TEST_F(FlashTest, StuckBusyNeverFinishes)
{
    box->setFaults({.flashStuckBusy = true});
    // Far longer than any operation, and still busy, whether asked over SPI or directly; busy ends
    // when the fault is lifted.
    advance(10 * kNanosPerSecond);
    EXPECT_EQ(host.flashStatus() & kBusy, kBusy);
    EXPECT_EQ(box->flashStatus() & kBusy, kBusy);
    box->setFaults({});
    EXPECT_EQ(host.flashStatus() & kBusy, 0);
}

TEST_F(FlashTest, DeepPowerDownIgnoresAllButRelease)
{
    host.spiCommand(kFlash, {0xB9});
    // The flash holds 0xFF at address 0 anyway, so the log is what shows that the read was
    // ignored.
    EXPECT_EQ(host.flashFastRead(0, 1), std::vector<uint8_t>{0xFF});
    EXPECT_TRUE(log.contains("deep power-down"));
    // The release instruction takes three filler bytes before it returns the signature. The read
    // that follows starts at address 2, where the contents differ from 0xFF.
    EXPECT_EQ(host.spiCommand(kFlash, {0xAB, 0, 0, 0}, 1), std::vector<uint8_t>{0x14});
    EXPECT_EQ(host.flashFastRead(2, 2), (std::vector<uint8_t>{0xAA, 0x99}));
}

}  // namespace
}  // namespace EmulatorTest
