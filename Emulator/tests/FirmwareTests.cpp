// Firmware at power-up, the synthetic image generator, the presets of HL40_BOXES and the boxes' files.
#include "BoxHost.h"

#include "Emulator/Boxes.h"
#include "Emulator/FirmwareImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace EmulatorTest {
namespace {

namespace fs = std::filesystem;

// A fresh directory for a test's box files, removed with its contents at the end. Declare it
// before the boxes that use it, so that they are destroyed first.
class StorageDir {
public:
    StorageDir()
    {
        // A writable array, because mkdtemp replaces the X's in place.
        char pattern[] = "/tmp/hl40-emulator-test-XXXXXX";
        m_path = mkdtemp(pattern);
    }
    ~StorageDir() { fs::remove_all(m_path); }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

class FirmwareTest : public ::testing::Test {
protected:
    void SetUp() override { useVirtualTime(); }
    LogCapture log;
};

// The search finds the first occurrence, so this also shows that nothing ahead of the expected
// offset looks like the sync word.
TEST_F(FirmwareTest, ImageCarriesTagAndSyncWord)
{
    auto image = Emulator::makeFirmwareImage(Emulator::kSupportedFirmware, 4096);
    ASSERT_EQ(image.size(), 4096u);
    EXPECT_EQ(std::string(image.begin(), image.begin() + 9), "V24B0AT00");
    const uint8_t sync[] = {0xFF, 0xFF, 0xAA, 0x99};
    auto found = std::search(image.begin(), image.end(), sync, sync + 4);
    EXPECT_EQ(found - image.begin(), ptrdiff_t(Emulator::kFirmwareSyncOffset));
    // With the same version and size, a third argument of 1 gives other contents than the default.
    EXPECT_NE(Emulator::makeFirmwareImage(Emulator::kSupportedFirmware, 4096, 1), image);
}

// Firmware is recognised when the header's checksums hold and a bitstream is present. Each part
// below damages or rewrites its own copy of one good flash.
TEST_F(FirmwareTest, FlashHeaderDecidesTheFirmware)
{
    auto flash = Emulator::makeFlashContents({0x31, 0x0C, 0x02});
    EXPECT_EQ(Emulator::firmwareInFlash(flash), (Emulator::FirmwareVersion{0x31, 0x0C, 0x02}));

    auto corrupt = flash;
    corrupt[0x1FFF00 + 71] ^= 1;  // covered by the second checksum
    EXPECT_FALSE(Emulator::firmwareInFlash(corrupt));

    // A format-0 header ends at byte 67 and has no track.
    auto format0 = flash;
    // Junk after byte 67 must not matter to a format-0 header, although the same bytes count in
    // the newer format.
    std::fill(format0.begin() + 0x1FFF00 + 68, format0.end(), 0x5A);
    format0[0x1FFF00 + 2] = 0x44;
    format0[0x1FFF00 + 4] = 0;
    // Byte 2 falls from 0xFF to 0x44 (-187) and byte 4 from 1 to 0 (-1), so adding 188 to byte 67
    // restores the sum modulo 256.
    format0[0x1FFF00 + 67] += 0xFF - 0x44 + 1 - 0;  // keep bytes 0-67 summing to 0
    EXPECT_EQ(Emulator::firmwareInFlash(format0), (Emulator::FirmwareVersion{0x31, 0x0C, 0x00}));

    auto noBitstream = flash;
    // Breaks the first byte of the sync word; the header is still good, but there is no bitstream
    // to go with it.
    noBitstream[0] = 0x00;
    EXPECT_FALSE(Emulator::firmwareInFlash(noBitstream));
}

TEST_F(FirmwareTest, ErasedFlashRunsTheFallbackDesign)
{
    Emulator::BoxConfig config;
    config.flash.assign(Emulator::kFlashSize, 0xFF);
    AttachedBox box(config);
    // The fallback design shows device ID 0x82E0, where a box running the supported firmware shows
    // 0x82D0.
    EXPECT_EQ(box->configRead32(0x00), 0x82E01F40u);
    EXPECT_EQ(box->configRead32(0xC4), 0u);
    EXPECT_FALSE(box->runningFirmware());
    EXPECT_TRUE(log.contains("the flash holds no valid firmware"));
}

// What the firmware update does: unprotect, erase, program the image from its sync word and the header page,
// protect again.
void updateFirmware(Host& host, Emulator::FirmwareVersion firmware)
{
    auto image = Emulator::makeFirmwareImage(firmware, 0x1000);
    auto header = Emulator::makeFlashHeader(firmware, {.programmingCount = 2, .date = "2026-12-14", .bySoftware = true});
    auto waitIdle = [&] { host.flashWaitIdle(); };
    // The write enable latch is cleared by each completed operation, so it is set again before
    // every status write, erase and program. Waiting until idle matters as much, since a busy
    // flash ignores instructions.
    host.flashWriteEnable();
    host.flashWriteStatus(0x00);
    waitIdle();
    // The first 64 KB take the bitstream, and the last hold the header page at 0x1FFF00.
    // Programming can only clear bits, so both must be erased first.
    for (uint32_t sector : {0x000000u, 0x1F0000u}) {
        host.flashWriteEnable();
        host.flashSectorErase(sector);
        waitIdle();
    }
    // The flash starts at the sync word, so the image's tag ahead of it is left out.
    std::vector<uint8_t> bitstream(image.begin() + Emulator::kFirmwareSyncOffset, image.end());
    for (size_t page = 0; page * 256 < bitstream.size(); ++page) {
        // Padding with 0xFF leaves the rest of the last page erased. A bitstream of 600 bytes
        // fills pages 0 and 1, then puts 88 bytes and 168 of padding in page 2.
        std::vector<uint8_t> bytes(256, 0xFF);
        std::copy(bitstream.begin() + page * 256, bitstream.begin() + std::min(bitstream.size(), page * 256 + 256),
                  bytes.begin());
        host.flashWriteEnable();
        host.flashPageProgram(uint32_t(page * 256), bytes);
        waitIdle();
    }
    host.flashWriteEnable();
    host.flashPageProgram(Emulator::kFlashHeaderAddress, header);
    waitIdle();
    host.flashWriteEnable();
    // Sets all the protection bits again, the status the restarted box is expected to show.
    host.flashWriteStatus(0x1C);
    waitIdle();
}

// Follows one update through two kinds of restart: the same box attached again, and a new box
// created from the stored files.
TEST_F(FirmwareTest, BoxUpdatedFromSafeComesUpSupportedAfterARestart)
{
    StorageDir dir;
    {
        auto boxes = Emulator::createBoxes("safe", dir.path());
        ASSERT_EQ(boxes.boxes.size(), 1u) << boxes.error;
        // The box lives in this inner scope so that its files are unlocked before the second
        // createBoxes call.
        AttachedBox box(std::move(boxes.boxes[0]));
        EXPECT_EQ(box->configRead32(0xC4), 0x00000523u);
        Host host(*box);
        updateFirmware(host, Emulator::kSupportedFirmware);
        // Still the old firmware until the FPGA configures again.
        EXPECT_EQ(box->configRead32(0xC4), 0x00000523u);
        // Attaching again configures the FPGA from the flash, which now holds the new image.
        box->detach();
        box->attach(box.port);
        EXPECT_EQ(box->configRead32(0xC4), 0x00000A24u);
    }
    // A new machine with the same files.
    auto boxes = Emulator::createBoxes("safe", dir.path());
    ASSERT_EQ(boxes.boxes.size(), 1u) << boxes.error;
    // The preset is still "safe", but the stored flash wins over the preset's own contents: 0x0A24
    // instead of the 0x0523 a fresh directory gave.
    EXPECT_EQ(boxes.boxes[0]->configRead32(0xC4), 0x00000A24u);
    EXPECT_EQ(boxes.boxes[0]->configRead32(0x00), 0x82D01F40u);
    EXPECT_EQ(boxes.boxes[0]->flashStatus(), 0x1C);
}

TEST_F(FirmwareTest, FilesAreLockedAgainstASecondMachine)
{
    StorageDir dir;
    // This subdirectory does not exist yet; createBoxes makes it, and names each file after the
    // box's position and preset.
    std::string boxes = dir.path() + "/boxes";
    auto first = Emulator::createBoxes("standard,codec", boxes);
    ASSERT_EQ(first.boxes.size(), 2u) << first.error;
    EXPECT_TRUE(fs::exists(boxes + "/box0-standard.flash"));
    EXPECT_TRUE(fs::exists(boxes + "/box1-codec.eeprom"));
    auto second = Emulator::createBoxes("standard", boxes);
    // One locked file refuses the whole list, so no box is returned.
    EXPECT_TRUE(second.boxes.empty());
    EXPECT_NE(second.error.find("in use by another machine"), std::string::npos) << second.error;
    // Destroying the boxes releases their locks, and the same directory can be used again.
    first.boxes.clear();
    EXPECT_EQ(Emulator::createBoxes("standard", boxes).boxes.size(), 1u);
}

TEST_F(FirmwareTest, StoredFileOfTheWrongSizeIsRefused)
{
    StorageDir dir;
    // The stream is a temporary, so the file is closed, with its 5 bytes written, before
    // createBoxes opens it.
    std::ofstream(dir.path() + "/box0-standard.eeprom") << "short";
    auto boxes = Emulator::createBoxes("standard", dir.path());
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_NE(boxes.error.find("holds 5 bytes instead of 256"), std::string::npos) << boxes.error;
}

// Spaces after a comma are accepted, but one bad name refuses the whole list. "none" counts only
// when it stands alone; beside another name, or with nothing between two commas, the entry is an
// unknown preset.
TEST_F(FirmwareTest, PresetListsAndTheirErrors)
{
    struct Case {
        const char* list;
        size_t boxes;
        const char* error;
    };
    const Case cases[] = {
        {"standard", 1, ""},
        {"standard, codec,rack,light,safe", 5, ""},
        {"none", 0, ""},
        {"standard,turbo", 0, "unknown box preset \"turbo\""},
        {"standard,,codec", 0, "unknown box preset \"\""},
        {"none,standard", 0, "unknown box preset \"none\""},
    };
    for (const Case& c : cases) {
        auto list = Emulator::createBoxes(c.list);
        EXPECT_EQ(list.boxes.size(), c.boxes) << c.list;
        EXPECT_NE(list.error.find(c.error), std::string::npos) << c.list << ": " << list.error;
    }
}

TEST_F(FirmwareTest, EnvironmentNamesTheBoxes)
{
    // Cleared first, so that the settings of whoever runs the tests don't decide the result;
    // without them one standard box is expected.
    unsetenv("HL40_BOX_DIR");
    unsetenv("HL40_BOXES");
    auto list = Emulator::createBoxesFromEnvironment();
    ASSERT_EQ(list.boxes.size(), 1u);
    EXPECT_EQ(list.boxes[0]->config().name, "box0-standard");
    setenv("HL40_BOXES", "light,codec", 1);
    list = Emulator::createBoxesFromEnvironment();
    // Removed before the assertions, since a failing ASSERT leaves the test at once and the
    // variable would reach later tests.
    unsetenv("HL40_BOXES");
    ASSERT_EQ(list.boxes.size(), 2u);
    EXPECT_EQ(list.boxes[1]->config().name, "box1-codec");
    EXPECT_TRUE(list.boxes[1]->config().codec);
}

TEST_F(FirmwareTest, ImpossibleConfigurationsAreRefused)
{
    std::string error;
    Emulator::BoxConfig config;
    config.memoryBytes = 32 << 20;
    EXPECT_FALSE(Emulator::Box::create(config, error));
    EXPECT_NE(error.find("64 or 128 MB"), std::string::npos);
    // Back to the defaults, so that the EEPROM size is the one thing wrong in the second attempt.
    config = {};
    config.eeprom.resize(100);
    EXPECT_FALSE(Emulator::Box::create(config, error));
    EXPECT_NE(error.find("256 bytes"), std::string::npos);
}

}  // namespace
}  // namespace EmulatorTest
