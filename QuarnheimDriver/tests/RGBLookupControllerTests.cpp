// The colour lookup controller: the port words it writes, the bypass, and what it hands the output controller.
#include <vector>

#include <gmock/gmock.h>

#include <ChipLibrary/DravoRegisters.h>

#include "FakeRegisterWindow.h"
#include "RGBLookupController.h"

using namespace com_velnor_kdt_ChipLibrary;
using com_velnor_kdt_Quarnheim::HdmiColourMatrixTarget;
using com_velnor_kdt_Quarnheim::HdmiOutputCalibrationTarget;
using com_velnor_kdt_Quarnheim::RGBLookupController;
using ::testing::ElementsAre;
using ::testing::Each;

namespace QuarnheimTest {
namespace {

// An entry word holds the index in bits 0 to 9, the value in bits 10 to 19 and this bit when the
// word loads an entry: entry 5 with value 5 is 5 + 5120 + 0x100000 = 0x101405.
constexpr uint32_t kStrobe = 1u << 20;
// Looked for on the red port only; a green word has to stay below bit 21.
constexpr uint32_t kBypass = 1u << 29;

// Keeps each call in order of arrival, so a test can check both the values passed on and how often
// they were passed. forceRgb is the answer the controller gets when it asks.
struct FakeOutputController : HdmiOutputCalibrationTarget {
    bool getForceHdmiOutputRgb() const override { return forceRgb; }
    void setIsCalibrating(bool calibrating) override { calibratingCalls.push_back(calibrating); }
    void setHdmiOutputProcamp(int hue, int chroma, int contrast, int brightness) override
    {
        procamps.push_back({hue, chroma, contrast, brightness});
    }

    bool forceRgb = false;
    std::vector<bool> calibratingCalls;
    std::vector<std::vector<int>> procamps;
};

// Of each matrix only the first coefficient is kept, SD before HD, which is enough to show that
// the two were not swapped.
struct FakeHdmiOutput : HdmiColourMatrixTarget {
    void setYCbCrToRGBCoefficients(const uint16_t (*sd)[4], const uint16_t (*hd)[4]) override
    {
        firstCoefficients.push_back(sd[0][0]);
        firstCoefficients.push_back(hd[0][0]);
    }
    void useDefaultYCbCrToRGBCoefficients(bool useDefault) override { defaults.push_back(useDefault); }

    std::vector<uint16_t> firstCoefficients;
    std::vector<bool> defaults;
};

// Takes a plain function pointer, so the lambdas given to it cannot capture. All 1024 entries are
// assigned, because the table starts uninitialised.
RGBLookupUserClientTable tableOf(uint16_t (*entry)(size_t))
{
    RGBLookupUserClientTable table;
    for (size_t i = 0; i < 1024; ++i) {
        table.entries[i] = entry(i);
    }
    return table;
}

// The controller is declared after the fakes it points to and so is destroyed before them.
class RGBLookupControllerTest : public FakeRegisterTest {
protected:
    void SetUp() override
    {
        m_controller.init(&m_output, &m_dravo, &m_hdmi);
        // The writes and the procamp of init are dropped here, so a test sees only what it causes
        // itself. The fake HDMI path keeps its record of init.
        m_window.takeWrites();
        m_output.procamps.clear();
    }
    std::vector<uint32_t> writesOf(int reg) { return FakeRegisterWindow::valuesOf(m_writes, reg); }
    // Replaces m_writes with what was written since the last take. writesOf looks only at that
    // copy, so a test calls this first.
    void takeWrites() { m_writes = m_window.takeWrites(); }

    FakeOutputController m_output;
    FakeHdmiOutput m_hdmi;
    RGBLookupController m_controller;
    std::vector<std::pair<int, uint32_t>> m_writes;
};

TEST_F(RGBLookupControllerTest, StartsWithIdentityTablesLookupOnAndDefaultMatrices)
{
    RGBLookupController controller;
    FakeOutputController output;
    FakeHdmiOutput hdmi;
    // The port starts with the bypass set, so the cleared bit in the last red word has to come
    // from init.
    m_window.setRegister(kDravoRedLookupPort, kBypass);
    controller.init(&output, &m_dravo, &hdmi);
    takeWrites();

    // The three getters share one signature, so one loop over member pointers checks all three
    // tables.
    for (auto get : {&RGBLookupController::getRedLookupTable, &RGBLookupController::getGreenLookupTable,
                     &RGBLookupController::getBlueLookupTable}) {
        RGBLookupUserClientTable table;
        (controller.*get)(&table);
        for (size_t i = 0; i < 1024; ++i) {
            ASSERT_EQ(table.entries[i], i);
        }
    }
    // 1024 entry words per port, then the bypass cleared on the red port.
    const std::vector<uint32_t> red = writesOf(kDravoRedLookupPort);
    ASSERT_EQ(red.size(), 1025u);
    // An exact comparison: the bypass the port held beforehand must not show up in the entry
    // words.
    EXPECT_EQ(red[5], 5u | (5u << 10) | kStrobe);
    EXPECT_EQ(red.back() & (kBypass | kStrobe), 0u);
    EXPECT_EQ(writesOf(kDravoGreenLookupPort).size(), 1024u);
    EXPECT_EQ(writesOf(kDravoBlueLookupPort).size(), 1024u);
    EXPECT_TRUE(controller.isRGBLookupEnabled());
    EXPECT_THAT(output.procamps, ElementsAre(ElementsAre(0, 5000, 5000, 5000)));
    EXPECT_THAT(hdmi.defaults, ElementsAre(true));
}

// Only ten bits reach the port; the stored table keeps what was given.
TEST_F(RGBLookupControllerTest, TableLoadsMaskThePortWordButReadBackUnchanged)
{
    // The upper six bits are set in every entry: entry 0 is 0xFFFF and reaches the port as 1023,
    // entry 1 is 0xFFFE and arrives as 1022.
    const RGBLookupUserClientTable table = tableOf([](size_t i) { return uint16_t(0xFC00 | (1023 - i)); });
    m_controller.setBlueLookupTable(table);
    takeWrites();
    const std::vector<uint32_t> words = writesOf(kDravoBlueLookupPort);
    ASSERT_EQ(words.size(), 1024u);
    for (uint32_t i = 0; i < 1024; ++i) {
        ASSERT_EQ(words[i], i | ((1023 - i) << 10) | kStrobe) << i;
    }
    EXPECT_THAT(writesOf(kDravoRedLookupPort), ::testing::IsEmpty());
    RGBLookupUserClientTable readBack;
    m_controller.getBlueLookupTable(&readBack);
    EXPECT_EQ(memcmp(&readBack, &table, sizeof(table)), 0);
}

TEST_F(RGBLookupControllerTest, RedLoadsKeepTheBypassAndOtherPortsCarryNoUpperBits)
{
    m_controller.enableRGBLookup(false);
    takeWrites();
    // The word written back loads no entry.
    const std::vector<uint32_t> bypass = writesOf(kDravoRedLookupPort);
    ASSERT_EQ(bypass.size(), 1u);
    EXPECT_EQ(bypass[0] & (kBypass | kStrobe), kBypass);

    const RGBLookupUserClientTable zeros{};
    m_controller.setRedLookupTable(zeros);
    m_controller.setGreenLookupTable(zeros);
    takeWrites();
    for (uint32_t word : writesOf(kDravoRedLookupPort)) {
        // The mask covers bits 21 to 31 and leaves out index, value and strobe, so the bypass must
        // be the only upper bit.
        ASSERT_EQ(word & 0xFFE00000, kBypass);
    }
    EXPECT_THAT(writesOf(kDravoGreenLookupPort), Each(::testing::Lt(1u << 21)));
    // Red and green words together make up all the writes, so no other register was touched.
    EXPECT_EQ(writesOf(kDravoRedLookupPort).size() + writesOf(kDravoGreenLookupPort).size(), m_writes.size());
}

TEST_F(RGBLookupControllerTest, DisablingShowsTheNeutralProcampAndEnablingRestoresTheLastOne)
{
    // With the lookup on, the procamp goes straight to the output controller, which gives the
    // first of the three records.
    m_controller.setProcamp(10, 4000, 6000, 5500);
    m_controller.enableRGBLookup(false);
    m_controller.enableRGBLookup(true);
    EXPECT_THAT(m_output.procamps, ElementsAre(ElementsAre(10, 4000, 6000, 5500), ElementsAre(0, 5000, 5000, 5000),
                                               ElementsAre(10, 4000, 6000, 5500)));
    // 9 is neither of the expected answers, so an output left unwritten would show.
    uint64_t forceRgb = 9;
    uint64_t enabled = 9;
    m_output.forceRgb = true;
    m_controller.validateUserSettings(&forceRgb, &enabled);
    EXPECT_EQ(forceRgb, 1u);
    EXPECT_EQ(enabled, 1u);
}

TEST_F(RGBLookupControllerTest, CalibratingFlagAndMatricesArePassedOn)
{
    // Any value but zero counts as calibrating; 7 arrives as true.
    m_controller.setIsCalibrating(7);
    EXPECT_TRUE(m_controller.getIsCalibrating());
    m_controller.setIsCalibrating(0);
    EXPECT_THAT(m_output.calibratingCalls, ElementsAre(true, false));
    // Only element [0][0] is 1 here and 2 below, the rest are zero; the fake records just that
    // element.
    const uint16_t sd[3][4] = {{1}};
    const uint16_t hd[3][4] = {{2}};
    m_controller.setYCbCrToRGBCoefficients(sd, hd);
    EXPECT_THAT(m_hdmi.firstCoefficients, ElementsAre(1, 2));
}

// Without an output controller or an HDMI path the settings are kept here and nothing else is touched.
TEST_F(RGBLookupControllerTest, MissingOutputControllerAndPathAreSkipped)
{
    RGBLookupController controller;
    controller.init(nullptr, &m_dravo, nullptr);
    controller.setProcamp(1, 2, 3, 4);
    controller.setIsCalibrating(1);
    const uint16_t matrix[3][4] = {};
    controller.setYCbCrToRGBCoefficients(matrix, matrix);
    uint64_t forceRgb = 9;
    uint64_t enabled = 9;
    controller.validateUserSettings(&forceRgb, &enabled);
    // With no output controller to ask, the answer is 0 rather than the 9 put in.
    EXPECT_EQ(forceRgb, 0u);
    EXPECT_EQ(enabled, 1u);
    EXPECT_TRUE(controller.getIsCalibrating());
}

TEST_F(RGBLookupControllerTest, PowerOnReloadsEveryTableAndTheBypass)
{
    m_controller.setGreenLookupTable(tableOf([](size_t i) { return uint16_t(i / 2); }));
    m_controller.enableRGBLookup(false);
    // Drops the writes of the two calls above, so that what follows comes from setPowerStateOn
    // alone.
    takeWrites();
    m_controller.setPowerStateOn();
    takeWrites();
    // Entry 100 holds 100 / 2 = 50, so the table set before comes back and not the identity.
    EXPECT_EQ(writesOf(kDravoGreenLookupPort)[100], 100u | (50u << 10) | kStrobe);
    EXPECT_EQ(writesOf(kDravoBlueLookupPort).size(), 1024u);
    const std::vector<uint32_t> red = writesOf(kDravoRedLookupPort);
    ASSERT_EQ(red.size(), 1025u);
    // The bypass word follows the 1024 entries and carries the disabled state chosen before.
    EXPECT_EQ(red.back() & (kBypass | kStrobe), kBypass);
}

}  // namespace
}  // namespace QuarnheimTest
