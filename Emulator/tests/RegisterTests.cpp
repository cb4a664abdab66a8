// BAR0 registers, configuration space, identification of each preset, bad accesses, removal and power-down.
#include "BoxHost.h"

#include "Emulator/Boxes.h"

#include <gtest/gtest.h>

namespace EmulatorTest {
namespace {

// SetUp runs after the members are built, so the box is already attached when virtual time is
// switched on. The order of the members matters: host is made from *box and must come after it,
// and log comes first so that it exists while the box attaches and outlives it.
class RegisterTest : public ::testing::Test {
protected:
    void SetUp() override { useVirtualTime(); }
    LogCapture log;
    AttachedBox box;
    Host host{*box};
};

TEST_F(RegisterTest, ReadsBackWritableBitsUnderTheirMasks)
{
    host.write(Offset::Scratch, 0xDEADBEEF);
    EXPECT_EQ(host.read(Offset::Scratch), 0xDEADBEEFu);
    // Register 92: only bit 31 is writable, bits 15-0 are the error counter.
    host.write(Offset::PciErrorCounter, 0xFFFFFFFF);
    // Written through the host but checked in the box's own copy. The error counter in the low
    // bits is still 0 because this test has made no bad access.
    EXPECT_EQ(box->peekRegister(92), 0x80000000u);
    // GPIO control keeps its eleven bits.
    host.write(Offset::GpioControl, 0xFFFFFFFF);
    // 0x7FF is bits 0 to 10.
    EXPECT_EQ(box->peekRegister(57), 0x7FFu);
}

TEST_F(RegisterTest, WriteOnlyRegistersReadZeroAndKeepTheirValue)
{
    host.write(Offset::TickLoadValue, 1234);
    // The host gets 0 whatever was written, so the stored 1234 can only be seen by peeking at the
    // register from the box's side.
    EXPECT_EQ(host.read(Offset::TickLoadValue), 0u);
    EXPECT_EQ(box->peekRegister(111), 1234u);
    // Reset values stand in the registers after configuration (register 105 reads its hardware bit 0).
    EXPECT_EQ(box->peekRegister(88), 0x100u);
    EXPECT_EQ(host.read(Offset::SriControl), 1u);
}

TEST_F(RegisterTest, ReadOnlyRegisterIgnoresWritesWithALogLine)
{
    // Setting every bit would show even a single writable one in the read that follows.
    host.write(Offset::InterruptStatus, 0xFFFFFFFF);
    EXPECT_EQ(host.read(Offset::InterruptStatus), 0u);
    EXPECT_TRUE(log.contains("read-only register 66"));
}

TEST_F(RegisterTest, OffsetSharedByTwoRegistersIsMapped)
{
    // An unmapped offset also reads 0, so the value alone proves nothing; the empty log is the
    // other half of the check.
    EXPECT_EQ(host.read(0x92C), 0u);
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(RegisterTest, BadAccessesGiveDefinedResultsAndCountAsPciErrors)
{
    struct Case {
        int bar;
        uint64_t offset;
        const char* reason;
    };
    // 0x886 leaves 2 when divided by 4. 0x1000 is the first offset past a 4 KB BAR, and the very
    // large offset is a multiple of 4, so it is refused for its range and not for its alignment.
    const Case cases[] = {
        {0, 0x886, "not 4-byte aligned"},
        {0, 0x1000, "outside the BAR"},
        {0, 0xFFFFFFFFFFFCull, "outside the BAR"},
        {1, 0, "no such BAR"},  // no codec on the standard box
        {5, 0, "no such BAR"},
    };
    for (const Case& c : cases) {
        // Two of the reasons occur twice in the table; without the clear, the line logged for one
        // case would satisfy the next.
        log.clear();
        EXPECT_EQ(box->barRead32(c.bar, c.offset), 0xFFFFFFFFu) << c.offset;
        box->barWrite32(c.bar, c.offset, 0);
        EXPECT_TRUE(log.contains(c.reason)) << c.offset;
    }
    // Five cases, each with one read and one write, make 10 errors.
    EXPECT_EQ(box->pciErrorCount(), 10u);
    // The counter shows in register 92 and bit 31 clears it.
    EXPECT_EQ(host.read(Offset::PciErrorCounter), 10u);
    host.write(Offset::PciErrorCounter, 0x80000000);
    // The mask leaves out bit 31, which is writable and keeps the 1 just written to it.
    EXPECT_EQ(host.read(Offset::PciErrorCounter) & 0xFFFF, 0u);
}

TEST_F(RegisterTest, UnmappedOffsetInsideBar0ReadsZero)
{
    // 0xFFC is the last dword of the 4 KB BAR: still in range, so it reads 0 where 0x1000 reads
    // all ones.
    EXPECT_EQ(host.read(0xFFC), 0u);
    host.write(0xFFC, 1);
    EXPECT_TRUE(log.contains("unmapped BAR0 offset 0xffc"));
}

TEST_F(RegisterTest, MemorySpaceMustBeEnabled)
{
    // Dword 0x04 holds the PCI command register. Writing 0 clears its bit 1, memory space enable,
    // after which BAR reads give all ones although the box is still present.
    box->configWrite32(0x04, 0);
    EXPECT_EQ(host.read(Offset::Scratch), 0xFFFFFFFFu);
    EXPECT_TRUE(log.contains("memory space is not enabled"));
}

TEST_F(RegisterTest, ConfigurationSpaceSizesBarsAndOffersMsi)
{
    // The low half is the PCI vendor ID 0x1F40, the high half the device ID 0x82D0.
    EXPECT_EQ(box->configRead32(0x00), 0x82D01F40u);
    // Bit 1 enables memory space and bit 2 bus mastering; attaching has to leave both set.
    EXPECT_EQ(box->configRead32(0x04) & 0x6, 0x6u);
    // The standard way to size a BAR: write all ones and see which address bits stay 0. 0xFFFFF000
    // keeps the low 12 bits at 0, which means 0x1000 bytes.
    box->configWrite32(0x10, 0xFFFFFFFF);
    EXPECT_EQ(box->configRead32(0x10), 0xFFFFF000u);
    EXPECT_EQ(box->configRead32(0x14), 0u);  // no BAR1 without the codec
    // Offset 0x34 points to the first capability. The lines below use 0x50 directly, so the test
    // stops here if the list starts elsewhere.
    ASSERT_EQ(box->configRead32(0x34), 0x50u);
    EXPECT_EQ(box->configRead32(0x50) & 0xFF, 0x05u);  // MSI
    // Bit 16 of this dword is bit 0 of the MSI message control word, the MSI enable bit.
    box->configWrite32(0x50, 1u << 16);
    EXPECT_EQ(box->configRead32(0x50) >> 16 & 1, 1u);
    // 0x102 is neither a multiple of 4 nor within the first 256 bytes.
    EXPECT_EQ(box->configRead32(0x102), 0xFFFFFFFFu);
    EXPECT_TRUE(log.contains("configuration read at offset 0x102 refused"));
}

TEST_F(RegisterTest, GpioOutputsReadBackAndInputsFollowThePins)
{
    box->setGpioInputs(0x5);
    EXPECT_EQ(host.read(Offset::GpioData), 0x5u);  // all pins are inputs after configuration
    host.write(Offset::GpioControl, 0xFFFFFFFF);
    host.write(Offset::GpioData, 0xFFFFFFF8);
    // 0xFFFFFFF8 cut to bits 0 to 10 is 0x7F8. Bits 0 and 2 read 0 although their pins are still
    // driven high, so outputs read back the written value and not the pins.
    EXPECT_EQ(host.read(Offset::GpioData), 0x7F8u);  // bits above 10 read 0
}

TEST_F(RegisterTest, RemovedBoxReadsAllOnesEverywhere)
{
    box->setFaults({.removed = true});
    EXPECT_EQ(box->configRead32(0x00), 0xFFFFFFFFu);
    EXPECT_EQ(box->configRead32(0xC4), 0xFFFFFFFFu);
    // The list includes a write-only register, which otherwise reads 0, so removal must take
    // precedence over the registers' own read rules.
    for (uint32_t offset : {Offset::Scratch, Offset::InterruptStatus, Offset::SriData, Offset::TickLoadValue})
        EXPECT_EQ(host.read(offset), 0xFFFFFFFFu);
    host.write(Offset::Scratch, 1);
    box->setFaults({});
    EXPECT_EQ(host.read(Offset::Scratch), 0u);  // the write was lost
}

TEST_F(RegisterTest, PowerDownIsNotRemovalAndPowerUpRestoresResetValues)
{
    host.write(Offset::Scratch, 0x1234);
    host.write(Offset::InterruptEnable, 0xFFFFFFFF);
    // Powered down, the registers read 0 and configuration space still answers with the IDs. A
    // removed box gives all ones in both places, which is how a host can tell the two apart.
    box->setPowered(false);
    EXPECT_EQ(host.read(Offset::FpgaVersion), 0u);
    EXPECT_EQ(host.read(Offset::InterruptStatus), 0u);
    EXPECT_EQ(box->configRead32(0x00), 0x82D01F40u);
    box->setPowered(true);
    EXPECT_EQ(host.read(Offset::Scratch), 0u);
    EXPECT_EQ(box->peekRegister(64), 0u);
    EXPECT_EQ(host.read(Offset::FpgaVersion), 0x0A24u);
    EXPECT_EQ(box->configRead32(0x04) & 0x6, 0x6u);  // the link kept its configuration
}

TEST_F(RegisterTest, BoardOffAndOverheatKeepTheFpgaOnTheBus)
{
    // Bit 9 makes the difference: 0x300 switches the board off, and 0x100 below brings it back.
    // The version register answers in between.
    host.write(Offset::BoardControl, 0x100 | 0x200);
    EXPECT_TRUE(box->switchedOff());
    EXPECT_TRUE(log.contains("board shut down for overheat"));
    EXPECT_EQ(host.read(Offset::FpgaVersion), 0x0A24u);
    host.write(Offset::BoardControl, 0x100);
    EXPECT_FALSE(box->switchedOff());
}

struct PresetCase {
    const char* preset;
    uint32_t identification;   // register 47
    uint32_t configuration;    // register 42
    // Expected twice: in configuration dword 0xC4 and in the FPGA version register.
    uint32_t firmwareDword;    // configuration dword 0xC4
    // 0 where the preset has no BAR1.
    uint64_t bar1Size;
};

class PresetIdentificationTest : public ::testing::TestWithParam<PresetCase> {};

TEST_P(PresetIdentificationTest, PresentsItsEditionMemoryAndFirmware)
{
    useVirtualTime();
    const PresetCase& c = GetParam();
    auto config = Emulator::presetConfig(c.preset, 0);
    // The result is dereferenced below, so a preset name that gives no configuration must end the
    // test here.
    ASSERT_TRUE(config);
    AttachedBox box(*config);
    Host host(*box);
    EXPECT_EQ(host.read(Offset::BoardIdentification), c.identification);
    EXPECT_EQ(host.read(Offset::BoardConfiguration), c.configuration);
    EXPECT_EQ(box->configRead32(0xC4), c.firmwareDword);
    EXPECT_EQ(host.read(Offset::FpgaVersion), c.firmwareDword);
    EXPECT_EQ(box->barSize(1), c.bar1Size);
    // Bit 12 of the configuration word decides the expected size: 0x24A01000 has it and gives 128
    // MB, 0x24A00000 does not and gives 64 MB.
    EXPECT_EQ(box->boardMemorySize(), c.configuration & 0x1000 ? 0x8000000u : 0x4000000u);
}

// Rack and light differ from standard only in register 47; safe shares its register 47 but has
// another configuration and firmware. The preset becomes the test's suffix, so it must be unique
// and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Presets, PresetIdentificationTest,
                         ::testing::Values(PresetCase{"standard", 0x00000000, 0x24A00000, 0x00000A24, 0},
                                           PresetCase{"codec", 0x10000000, 0x24A01000, 0x00000A24, 8u << 20},
                                           PresetCase{"rack", 0x00010000, 0x24A00000, 0x00000A24, 0},
                                           PresetCase{"light", 0x00020000, 0x24A00000, 0x00000A24, 0},
                                           PresetCase{"safe", 0x00000000, 0x23500000, 0x00000523, 0}),
                         [](const auto& info) { return std::string(info.param.preset); });

TEST(MemoryWindowTest, Bar1ShowsTheBoardMemoryThatRegister87Selects)
{
    useVirtualTime();
    LogCapture log;
    AttachedBox box(*Emulator::presetConfig("codec", 0));
    Host host(*box);
    auto* window = static_cast<uint8_t*>(box->barMemory(1));
    ASSERT_NE(window, nullptr);
    // Window 3 of 8 MB starts at 3 x 8,388,608 = 25,165,824. The byte is stored before the window
    // is selected, so selecting must bring existing memory into view.
    box->boardMemory()[3 * (8 << 20) + 16] = 0x5A;
    host.write(Offset::MemoryWindow, 3);
    // The pointer was taken before register 87 was written; it has to follow the selection without
    // being fetched again.
    EXPECT_EQ(window[16], 0x5A);
    window[17] = 0xA5;
    EXPECT_EQ(box->boardMemory()[3 * (8 << 20) + 17], 0xA5);
    // Little-endian: byte 16 (0x5A) is the low one and byte 17 (0xA5) the next, hence 0xA55A.
    EXPECT_EQ(box->barRead32(1, 16) & 0xFFFF, 0xA55Au);
    box->setFaults({.removed = true});
    // Removal must also reach a host that still holds the old pointer, not only accesses made
    // through barRead32.
    EXPECT_EQ(window[16], 0xFF);
    EXPECT_EQ(box->barRead32(1, 16), 0xFFFFFFFFu);
}

}  // namespace
}  // namespace EmulatorTest
