// The register file: masks and shadow, removal, access by BAR0 offset, the power-on replay.
#include "BoardFixture.h"

using namespace com_velnor_kdt_ChipLibrary;
using com_velnor_kdt_DriverHelpers::RegisterAccessParameters;

namespace QuarnheimTest {
namespace {

using DravoTest = BoardTest;

UInt32 readRegister(com_velnor_kdt_Quarnheim::Dravo& dravo, int reg)
{
    UInt32 value = 0;
    EXPECT_TRUE(dravo.read(static_cast<DravoRegisterEnum>(reg), &value));
    return value;
}

TEST_F(DravoTest, WriteOnlyRegistersReadTheirShadow)
{
    EXPECT_EQ(readRegister(m_dravo, 53), 0x00010000u);  // reset value, never read from the board
    ASSERT_TRUE(m_dravo.write(kDravoClockTickPeriod, 0x00012345));
    EXPECT_EQ(readRegister(m_dravo, kDravoClockTickPeriod), 0x00012345u);
    EXPECT_EQ(box().peekRegister(kDravoClockTickPeriod), 0x00012345u);
}

TEST_F(DravoTest, ReadMergesHardwareBitsWithTheShadow)
{
    ASSERT_TRUE(m_dravo.write(kDravoPciErrorCounter, 0xFFFFFFFF));  // clears the counter; only bit 31 is kept
    box().barRead32(0, 0x2000);                                      // one PCI error
    EXPECT_EQ(readRegister(m_dravo, kDravoPciErrorCounter), 0x80000001u);
}

TEST_F(DravoTest, ReadOnlyRegisterRefusesWrites)
{
    EXPECT_FALSE(m_dravo.write(kDravoInterruptStatus, 0x10));
    EXPECT_TRUE(m_log.contains("Trying to write to a read-only Dravo register: 42 with value: 10"));
}

TEST_F(DravoTest, AllOnesMarksTheDeviceRemovedForGood)
{
    box().setFaults({.removed = true});
    UInt32 value = 0;
    EXPECT_FALSE(m_dravo.read(kDravoFpgaVersion, &value));
    EXPECT_EQ(value, 0xFFFFFFFFu);
    box().setFaults({});

    EXPECT_TRUE(m_dravo.isDeviceRemoved());
    EXPECT_FALSE(m_dravo.write(kDravoScratch, 0x1234));
    EXPECT_EQ(box().peekRegister(kDravoScratch), 0u);
    EXPECT_FALSE(m_dravo.read(static_cast<DravoRegisterEnum>(53), &value));  // also a shadow-only register
    EXPECT_EQ(value, 0xFFFFFFFFu);
    EXPECT_FALSE(m_dravo.rawRead(kDravoInterruptStatus, &value));
}

TEST_F(DravoTest, OffsetAccessUsesTheFirstRegisterAndTheRecordsMask)
{
    // 152 and 164 share 0x92C: the shadow of 152 takes the bits, 164's stays as it was.
    RegisterAccessParameters write = {0x92C, 0xAB00, 0xFF00};
    EXPECT_TRUE(m_dravo.write(&write));
    EXPECT_EQ(readRegister(m_dravo, 152) & 0xFF00, 0xAB00u);
    EXPECT_EQ(readRegister(m_dravo, 164) & 0xFF00, 0u);

    // A zero mask changes nothing, even where the tables would allow every bit.
    RegisterAccessParameters scratch = {0x004, 0x1234, 0};
    EXPECT_TRUE(m_dravo.write(&scratch));
    EXPECT_EQ(box().peekRegister(kDravoScratch), 0u);

    // A read takes the bits under the record's mask from the board and the others from the shadow.
    scratch.mask = 0xFFFF;
    EXPECT_TRUE(m_dravo.write(&scratch));
    box().barWrite32(0, 0x004, 0x5678);
    RegisterAccessParameters read = {0x004, 0, 0x00FF};
    EXPECT_TRUE(m_dravo.read(&read));
    EXPECT_EQ(read.value, 0x1278u);
}

TEST_F(DravoTest, UnmappedOffsetInsideTheWindowIsLoggedAndAccessed)
{
    RegisterAccessParameters read = {0x00C, 0, 0xFFFFFFFF};
    EXPECT_TRUE(m_dravo.read(&read));
    EXPECT_TRUE(m_log.contains("Trying to read to an unmapped Dravo register: Offset 0xc"));
    RegisterAccessParameters write = {0x00C, 1, 1};
    EXPECT_TRUE(m_dravo.write(&write));
    EXPECT_TRUE(m_log.contains("Trying to write to an unmapped Dravo register: Offset 0xc"));
}

TEST_F(DravoTest, OffsetOutsideTheWindowOrMisalignedIsRefused)
{
    for (UInt32 offset : {0x1000u, 0xFFFFFFFCu, 0x002u, 0x0FFFu}) {
        SCOPED_TRACE(offset);
        RegisterAccessParameters read = {offset, 0, 0xFFFFFFFF};
        EXPECT_FALSE(m_dravo.read(&read));
        EXPECT_EQ(read.value, 0xFFFFFFFFu);
        RegisterAccessParameters write = {offset, 0x1234, 0xFFFFFFFF};
        EXPECT_FALSE(m_dravo.write(&write));
    }
    EXPECT_EQ(m_log.count("Trying to read outside the Dravo register window"), 4u);
    EXPECT_EQ(m_log.count("Trying to write outside the Dravo register window"), 4u);
    EXPECT_FALSE(m_dravo.isDeviceRemoved());
    EXPECT_EQ(box().pciErrorCount(), 0u);  // nothing reached the bus
}

TEST_F(DravoTest, PowerOnReplayWritesTheShadowUnderThePowerMasks)
{
    box().barWrite32(0, 0x004, 0xDEADBEEF);                 // scratch: replayed from the shadow (0)
    box().barWrite32(0, 0x084, 0x00000005);                 // interrupt enable: left out
    box().barWrite32(0, 0x980, 0x00000055);                 // UART register 0: left out
    ASSERT_TRUE(m_dravo.write(kDravoSecondaryReadControl, 0xFBF007FF));
    ASSERT_TRUE(m_dravo.write(kDravoBoardControl, 0x80000100));
    box().setPowered(false);
    box().setPowered(true);
    box().barWrite32(0, 0x084, 0x00000005);
    box().barWrite32(0, 0x980, 0x00000055);

    m_dravo.setPowerStateOn();
    EXPECT_EQ(box().peekRegister(kDravoScratch), 0u);
    EXPECT_EQ(box().peekRegister(kDravoInterruptEnable), 5u);
    EXPECT_EQ(box().peekRegister(kDravoUart0), 0x55u);
    EXPECT_EQ(box().peekRegister(kDravoSecondaryReadControl), 0x3BF007FFu);  // no start bits after power-up
    EXPECT_EQ(box().peekRegister(8), 0x00800000u);                           // a reset value
}

}  // namespace
}  // namespace QuarnheimTest
