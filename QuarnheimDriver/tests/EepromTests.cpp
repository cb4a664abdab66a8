// The on-board EEPROM image: the CRC, the fall-back to the neutral image, the codec memory timing repair.
#include <string.h>

#include <gtest/gtest.h>

#include <Machine/Log.h>

#include "FakeBuses.h"
#include "OnBoardEepromClass.h"

using com_velnor_kdt_Quarnheim::OnBoardEepromClass;
using com_velnor_kdt_Quarnheim::gk_defaultTable;

namespace QuarnheimTest {
namespace {

// Checks how the EEPROM class loads its 256-byte image from a fake I2C bus. Test images start from
// the default table, get a serial number, format bytes and codec timing, and are sealed with a CRC
// in the last two bytes. The tests then look at the image after init or power-up: kept, repaired
// in one byte, or replaced by the default table.
constexpr uint8_t kAddress = 0xA2;

void storeCrc(std::vector<uint8_t>& image)
{
    const uint16_t crc = OnBoardEepromClass::computeCrc(image.data());
    // The low byte comes first: a CRC of 0xFC14 is stored as 0x14, 0xFC.
    image[254] = uint8_t(crc);
    image[255] = uint8_t(crc >> 8);
}

// A board image: a serial number of its own, the given format bytes and codec timing, a good CRC.
std::vector<uint8_t> boardImage(uint8_t byte4, uint8_t byte5, uint8_t codecTiming)
{
    std::vector<uint8_t> image(gk_defaultTable, gk_defaultTable + 256);
    memcpy(&image[212], "H4123456", 8);
    image[4] = byte4;
    image[5] = byte5;
    image[228] = codecTiming;
    // Has to come after the last edit, or init would reject the image and the tests would see the
    // default table.
    storeCrc(image);
    return image;
}

TEST(EepromCrcTest, ZeroImageChecksWithItsKnownCrc)
{
    std::vector<uint8_t> image(256, 0);
    EXPECT_EQ(OnBoardEepromClass::computeCrc(image.data()), 0xFC14);

    image[254] = 0x14;
    image[255] = 0xFC;
    ImageI2c bus;
    bus.bytes = image;
    OnBoardEepromClass eeprom;
    Machine::Log::Capture log;
    eeprom.init(&bus, kAddress);
    // Stops short of byte 228, the codec timing, which init may rewrite even when the CRC checks.
    EXPECT_EQ(memcmp(eeprom.getImage(), image.data(), 228), 0);
    EXPECT_FALSE(log.contains("CRC does not check"));
}

TEST(EepromCrcTest, WrongCrcReplacesTheWholeImage)
{
    std::vector<uint8_t> image = boardImage(0, 2, 0x30);
    // One flipped bit in the stored CRC is enough; the data bytes themselves are intact, yet none
    // of them may survive.
    image[255] ^= 0x01;
    ImageI2c bus;
    bus.bytes = image;
    OnBoardEepromClass eeprom;
    Machine::Log::Capture log;
    eeprom.init(&bus, kAddress);
    EXPECT_EQ(memcmp(eeprom.getImage(), gk_defaultTable, 256), 0);
    EXPECT_TRUE(log.contains(
        "Velnor Vortipak Driver: Onboard EEPROM CRC does not check.  Using neutral calibration."));
}

TEST(EepromCrcTest, CodecMemoryTimingIsRepairedByRevision)
{
    struct Case {
        uint8_t byte4, byte5, timing, expected;
    };
    // With byte 4 at 0, timing 0x30 becomes 0x20 when byte 5 is 0 or 1 but stays when it is 2.
    // There 0x03 and 0x41 are also replaced, while 0x04 and 0x40 stay. With byte 4 at 1, 0x30 is
    // kept even though byte 5 is 0.
    const Case cases[] = {
        {0, 1, 0x30, 0x20}, {0, 0, 0x30, 0x20}, {0, 2, 0x30, 0x30}, {0, 2, 0x03, 0x20},
        {0, 2, 0x41, 0x20}, {0, 2, 0x04, 0x04}, {0, 2, 0x40, 0x40}, {1, 0, 0x30, 0x30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.byte4) << " " << int(c.byte5) << " " << int(c.timing));
        ImageI2c bus;
        bus.bytes = boardImage(c.byte4, c.byte5, c.timing);
        OnBoardEepromClass eeprom;
        eeprom.init(&bus, kAddress);
        EXPECT_EQ(eeprom.getImage()[228], c.expected);
        // The serial number shows that only the timing was repaired, not the whole image replaced.
        EXPECT_EQ(memcmp(eeprom.getImage() + 212, "H4123456", 8), 0);
    }
}

TEST(EepromCrcTest, UnreadableAtPowerUpFallsBackInPlace)
{
    ImageI2c bus;
    bus.bytes = boardImage(0, 2, 0x30);
    OnBoardEepromClass eeprom;
    eeprom.init(&bus, kAddress);
    const uint8_t* image = eeprom.getImage();
    ASSERT_EQ(memcmp(image + 212, "H4123456", 8), 0);

    bus.failReads = true;
    eeprom.setPowerStateOn();
    EXPECT_EQ(eeprom.getImage(), image);  // readers keep their pointers
    EXPECT_EQ(memcmp(image, gk_defaultTable, 256), 0);

    bus.failReads = false;
    // A later power-up reads the bus again, so the fall-back is not permanent, and the board's
    // data returns through the same pointer.
    eeprom.setPowerStateOn();
    EXPECT_EQ(memcmp(image + 212, "H4123456", 8), 0);
}

}  // namespace
}  // namespace QuarnheimTest
