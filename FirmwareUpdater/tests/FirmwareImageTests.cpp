// The carried images' layout, the version test against a flash record, the image checks and the read-back
// comparison.
#include "BuiltInImages.h"
#include "CChipFactory.h"
#include "RecordingCallback.h"

#include <Hl40Testing/ProgramTest.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace com_velnor_kdt_DriverHelpers;

namespace {

// The pattern the tests search for in the carried images and plant in the made-up ones.
const uint8_t kSync[] = {0xFF, 0xFF, 0xAA, 0x99};

TEST(CarriedImageTest, BothImagesHaveTheirPrefixTagPartAndSyncPlace)
{
    struct Case {
        uint32_t size;
        const uint8_t* bytes;
        const char* tag;
    } cases[] = {{uiDravoArraySize, g_abyDravo, "V24B0AT00"}, {uiOrvidArraySize, g_abyOrvid, "V0FB00T00"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        EXPECT_EQ(c.size, kBuiltInImageSize);
        // The 16 bytes just before the image pointer belong to the carried array: the image size
        // in four bytes, lowest first, then twelve zeros.
        const uint8_t* prefix = c.bytes - 16;
        // The top byte is widened before its shift, because a value of 0x80 or more shifted by 24
        // would not fit a signed int.
        EXPECT_EQ(prefix[0] | prefix[1] << 8 | prefix[2] << 16 | uint32_t(prefix[3]) << 24, kBuiltInImageSize);
        for (int i = 4; i < 16; ++i)
            EXPECT_EQ(prefix[i], 0) << i;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(c.bytes), 9), c.tag);
        // Built with an explicit length, so that zero bytes among the first 139 do not end the
        // string before the part name is found.
        std::string header(reinterpret_cast<const char*>(c.bytes), 139);
        EXPECT_NE(header.find("3sd3400afg676"), std::string::npos);
        // Finds the first occurrence. If there were none, the difference below would be the image
        // size, so the check fails in that case too.
        const uint8_t* sync = std::search(c.bytes, c.bytes + c.size, kSync, kSync + 4);
        EXPECT_EQ(sync - c.bytes, 139);
    }
}

// Opens the single device of the "standard" machine for each test, which then builds chip managers
// over image bytes of its own.
class ChipManagerTest : public Hl40Testing::ProgramTest {
protected:
    std::string boxes() const override { return "standard"; }

    void SetUp() override
    {
        ProgramTest::SetUp();
        m_finder = std::make_unique<VlnDeviceFindAll>(g_firmwareUpdatesDeviceName);
        // A failed assertion here or below keeps the test body from running, but TearDown still
        // runs; resetting a pointer that was never filled does nothing.
        ASSERT_EQ(m_finder->getNumberOfDevices(), 1);
        int result = 0;
        withTimeRunning([&] { m_communicator = std::make_unique<CDriverCommunicator>(*m_finder->getDeviceInfo(0), result); });
        ASSERT_EQ(result, 0);
    }

    void TearDown() override
    {
        // Undone in the reverse order of SetUp: the communicator first, then the finder it was
        // opened from, then the machine.
        withTimeRunning([&] { m_communicator.reset(); });
        m_finder.reset();
        ProgramTest::TearDown();
    }

    // An image of the carried size with this tag, the sync pattern at `sync`.
    static std::vector<uint8_t> image(const std::string& tag, size_t sync = 139, size_t size = kBuiltInImageSize)
    {
        // The filler 0x11 is not a byte of the pattern, so the pattern can occur only where it is
        // planted.
        std::vector<uint8_t> bytes(size, 0x11);
        std::memcpy(bytes.data(), tag.data(), std::min(tag.size(), size));
        // A position too near the end plants nothing; passing kBuiltInImageSize is how a test asks
        // for an image without the pattern.
        if (sync + 4 <= size)
            std::memcpy(bytes.data() + sync, kSync, 4);
        return bytes;
    }

    // The bytes are passed on as a pointer and a length, so a test must keep its vector alive and
    // unresized while it uses the manager.
    CChipManager chip(std::vector<uint8_t>& bytes, uint32_t version, uint32_t build, uint32_t boardFlag = 0)
    {
        CChipManager::Information information = {};
        information.firmwareID = kFirmwareIDMain;
        information.version = version;
        information.build = build;
        information.boardFlag = boardFlag;
        return CChipManager(m_callback, *m_communicator, information, 0x200000,
                            {kFirmwareIDMain, bytes.data(), uint32_t(bytes.size())});
    }

    RecordingCallback m_callback;
    std::unique_ptr<VlnDeviceFindAll> m_finder;
    std::unique_ptr<CDriverCommunicator> m_communicator;
};

// In "V24B0AT00" the two characters after V are the version in hex, the two after B the build and
// the two after T the track, so it matches a record of 0x24 and 0x0A. The second row's record has
// build 0x09 and so needs the update.
TEST_F(ChipManagerTest, AnUpdateIsNeededWhenVersionOrBuildDifferOrTheBoardAsks)
{
    struct Case {
        const char* tag;
        uint32_t version, build, flag;
        bool needed;
    } cases[] = {
        {"V24B0AT00", 0x24, 0x0A, 0, false},
        {"V24B0AT00", 0x24, 0x09, 0, true},
        {"V24B0AT07", 0x24, 0x0A, 0, false},  // the track alone
        {"V24B0AT00", 0x24, 0x0A, 1, true},   // the forced-update flag
        {"VG4B0AT00", 0x04, 0x0A, 0, false},  // G counts as 0
        {"V24b0aT00", 0x24, 0x0A, 0, false},  // lower case digits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        std::vector<uint8_t> bytes = image(c.tag);
        EXPECT_EQ(chip(bytes, c.version, c.build, c.flag).IsUpdateNeeded(), c.needed);
    }
    std::vector<uint8_t> none;
    // The board's flag is set here, so this shows that an absent image outweighs a forced update.
    EXPECT_FALSE(chip(none, 0, 0, 1).IsUpdateNeeded()) << "no image bytes";
}

// Each bad case breaks one thing only: the short and long images still have a good tag and the
// pattern at 139. A G, which the version test counts as 0, is refused here as a build digit.
TEST_F(ChipManagerTest, ACarriedImageFailingItsChecksIsRefusedWithMessage4BeforeAnyErase)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool valid;
    } cases[] = {
        {"good", image("V24B0AT00"), true},
        {"short", image("V24B0AT00", 139, kBuiltInImageSize - 1), false},
        {"long", image("V24B0AT00", 139, kBuiltInImageSize + 1), false},
        {"tag without V", image("X24B0AT00"), false},
        {"tag with a letter G", image("V24B0GT00"), false},
        {"sync at 138", image("V24B0AT00", 138), false},
        {"sync at 140", image("V24B0AT00", 140), false},
        {"no sync", image("V24B0AT00", kBuiltInImageSize), false},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        CChipManager manager = chip(c.bytes, 0x24, 0x0A);
        EXPECT_EQ(manager.IsImageValid(), c.valid);
        if (c.valid)
            continue;
        // The callback is shared by all the cases, so what earlier ones recorded is dropped before
        // Erase is judged.
        m_callback.messages.clear();
        m_callback.statuses.clear();
        EXPECT_EQ(manager.Erase(), -1);
        EXPECT_EQ(m_callback.messages, std::vector<int>{4});
        EXPECT_TRUE(m_callback.statuses.empty()) << "no erase began";
    }
}

TEST_F(ChipManagerTest, AReadBackVerifiesOnlyWhenItHoldsTheImageFromItsSyncOn)
{
    std::vector<uint8_t> bytes = image("V24B0AT00");
    // Starts after the pattern, at 139 + 4. Multiples of 7 repeat only every 256 bytes, so a
    // comparison shifted by a few bytes would fail, which the constant filler would not show.
    for (size_t i = 143; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 7);
    CChipManager manager = chip(bytes, 0x24, 0x0A);
    std::vector<uint8_t> flash(bytes.begin() + 139, bytes.end());
    EXPECT_EQ(manager._CompareBitstream(flash.data(), flash.size()), 0);
    // One flipped bit at the first and last byte of the pattern, the byte after it, the middle and
    // the very end, so that a comparison skipping either edge is caught.
    for (size_t at : {size_t(0), size_t(3), size_t(4), flash.size() / 2, flash.size() - 1}) {
        SCOPED_TRACE(at);
        std::vector<uint8_t> damaged = flash;
        damaged[at] ^= 1;
        EXPECT_EQ(manager._CompareBitstream(damaged.data(), damaged.size()), -1);
    }
    // All the bytes given match here, so it is the length alone that must make it fail.
    EXPECT_EQ(manager._CompareBitstream(flash.data(), flash.size() - 1), -1) << "shorter than N - s";
}

}  // namespace
