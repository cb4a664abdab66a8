// The HDMI output's colour lookup ports and bypass bit, as a host loading a calibration sees them.
#include "BoxHost.h"

#include <gtest/gtest.h>

namespace EmulatorTest {
namespace {

using Emulator::LookupColour;

constexpr uint32_t kStrobe = 1u << 20;
constexpr uint32_t kBypass = 1u << 29;

// Bits 0 to 9 hold the index, bits 10 to 19 the value and bit 20 the strobe. Nothing is masked, so
// both arguments must stay below 1024: a larger index would spill into the value, and a larger
// value into the strobe.
uint32_t portWord(uint32_t index, uint32_t value)
{
    return index | (value << 10) | kStrobe;
}

class RgbLookupTest : public ::testing::Test {
protected:
    void SetUp() override { useVirtualTime(); }

    AttachedBox box;
    Host host{*box};
};

TEST_F(RgbLookupTest, StrobedWordsLoadOneEntryOfTheirOwnTable)
{
    const struct {
        uint32_t offset;
        LookupColour colour;
    } ports[] = {{Offset::RedLookup, LookupColour::Red},
                 {Offset::GreenLookup, LookupColour::Green},
                 {Offset::BlueLookup, LookupColour::Blue}};
    for (const auto& port : ports) {
        SCOPED_TRACE(static_cast<int>(port.colour));
        host.write(port.offset, portWord(0, 0x3FF));
        host.write(port.offset, portWord(1023, 7));
        host.write(port.offset, 5 | (9u << 10));  // no strobe: nothing loads
        const std::vector<uint16_t> table = box->rgbLookupTable(port.colour);
        // Entry 1023 is read below, so a shorter table must stop the test.
        ASSERT_EQ(table.size(), 1024u);
        EXPECT_EQ(table[0], 0x3FF);
        EXPECT_EQ(table[1023], 7);
        EXPECT_EQ(table[5], 0);
        EXPECT_EQ(host.read(port.offset), 0u) << "the ports are write-only";
    }
    // Each port loads only its own table.
    host.write(Offset::GreenLookup, portWord(2, 1));
    // The loop left entry 2 alone in all three tables, so a value here could only have come
    // through the green port.
    EXPECT_EQ(box->rgbLookupTable(LookupColour::Red)[2], 0);
    EXPECT_EQ(box->rgbLookupTable(LookupColour::Blue)[2], 0);
}

TEST_F(RgbLookupTest, BypassIsRedPortBit29AndAPowerCycleClearsEverything)
{
    EXPECT_FALSE(box->rgbLookupBypassed());
    host.write(Offset::RedLookup, kBypass | portWord(3, 100));
    EXPECT_TRUE(box->rgbLookupBypassed());
    EXPECT_EQ(box->rgbLookupTable(LookupColour::Red)[3], 100) << "the tables load while bypassed";
    host.write(Offset::GreenLookup, kBypass | portWord(4, 200));  // bit 29 is not writable on green
    // Peeked because the port itself reads 0 to the host whatever it holds.
    EXPECT_EQ(box->peekRegister(180) & kBypass, 0u);
    // Without the strobe this word ends the bypass and loads no entry.
    host.write(Offset::RedLookup, 0);
    EXPECT_FALSE(box->rgbLookupBypassed());

    // Bypass goes on again so that the power cycle has something to clear, besides the entries
    // loaded above.
    host.write(Offset::RedLookup, kBypass);
    box->setPowered(false);
    box->setPowered(true);
    EXPECT_FALSE(box->rgbLookupBypassed());
    EXPECT_EQ(box->rgbLookupTable(LookupColour::Red)[3], 0);
    EXPECT_EQ(box->rgbLookupTable(LookupColour::Green)[4], 0);
}

}  // namespace
}  // namespace EmulatorTest
