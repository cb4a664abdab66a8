// The calibration's hardware object on the emulated box: the tables and proc amp it loads, the calibrating flag
// the preference pane reads, the start-up check, and the steps' tables as the box holds them.
#include "CalibrationStore.h"
#include "CalibrationWizard.h"
#include "HL40Hardware.h"

#include "TemporaryPreferencesRoot.h"

#include <Hl40Testing/ProgramTest.h>

#include <gtest/gtest.h>

namespace {

constexpr uint32_t kSetHdmiCalibration = 46;
constexpr uint32_t kGetIsCalibrating = 47;

class BoxTest : public Hl40Testing::ProgramTest {
protected:
    std::string boxes() const override { return "standard"; }

    // The box's table of one colour, read back as another program would.
    RGBLookupUserClientTable readTable(uint32_t selector)
    {
        // Opened at the first read and kept for the test's later ones, apart from the connection
        // of the hardware object under test.
        if (!reader)
            reader = openConnection(serviceOf("com_velnor_kdt_RGBLookupDevice"));
        RGBLookupUserClientTable table{};
        // Goes in as the room in table and comes back as the bytes the driver wrote.
        size_t size = sizeof table;
        EXPECT_EQ(IOConnectCallStructMethod(reader, selector, nullptr, 0, &table, &size), kIOReturnSuccess);
        return table;
    }
    void expectBoxHolds(const LookupTables& tables)
    {
        // In the order of LookupTables' indices: 0 red, 1 green, 2 blue.
        const uint32_t selectors[3] = {kRGBLookupGetRedLookupTable, kRGBLookupGetGreenLookupTable,
                                       kRGBLookupGetBlueLookupTable};
        for (int colour = 0; colour < 3; ++colour) {
            const RGBLookupUserClientTable held = readTable(selectors[colour]);
            // The whole table is compared byte for byte, so one wrong entry fails its colour.
            EXPECT_EQ(memcmp(&held, &tables[colour], sizeof held), 0) << "colour " << colour;
        }
    }
    uint64_t calibrating()
    {
        if (!settings)
            settings = openConnection(serviceOf("com_velnor_kdt_HL40UserSettingsDevice"));
        // Neither 0 nor 1, so a call that succeeds without writing an answer fails whichever value
        // the test expects.
        uint64_t value = 99;
        EXPECT_EQ(scalarCall(settings, kGetIsCalibrating, {}, &value), kIOReturnSuccess);
        return value;
    }

    TemporaryPreferencesRoot root;
    io_connect_t reader = IO_OBJECT_NULL;
    io_connect_t settings = IO_OBJECT_NULL;
};

// Walks one wizard through its steps and, after each change, compares the box with the wizard's
// own state, so the expected tables are those the wizard computed. What is checked is that they
// arrive unchanged, not that their curves are right.
TEST_F(BoxTest, StepsLoadTheirTablesProcampAndFlagIntoTheBox)
{
    std::unique_ptr<HL40Hardware> hardware = HL40Hardware::create();
    ASSERT_TRUE(hardware);
    std::string error;
    EXPECT_TRUE(hardware->validateUserSettingsGetErrorString(error));
    EXPECT_TRUE(error.empty());
    EXPECT_TRUE(hardware->getDisplayModes().empty()) << "no video output component here";

    CalibrationWizard wizard(hardware.get(), {});
    wizard.begin();
    EXPECT_EQ(calibrating(), 1u);
    // Taken before any slider moves, as the reference for the hue checks below.
    const Emulator::HdmiProcamp neutral = box().outputConnectors().procamp;
    wizard.startCalibration();
    for (int step = 0; step < 3; ++step)
        wizard.continueToNextStep();  // black level
    // The slider calls that follow belong to this step, so the test stops here if the order of the
    // steps changes.
    ASSERT_EQ(wizard.currentStep(), CalibrationStep::BlackLevel);
    wizard.setSliderValue(CalibrationSlider::BlackLevel, 9);
    expectBoxHolds(wizard.state().tables());
    wizard.continueToNextStep();
    wizard.continueToNextStep();
    wizard.setSliderValue(CalibrationSlider::GammaA, -40);
    expectBoxHolds(wizard.state().tables());
    // Ties the table to the wizard's figure for gamma point A: green's entry 749 must be exactly
    // the green value given for that point.
    EXPECT_EQ(readTable(kRGBLookupGetGreenLookupTable).entries[749], wizard.state().gammaPointValue(kGammaPointA).green);

    for (int step = 0; step < 5; ++step)
        wizard.continueToNextStep();  // chroma and hue
    wizard.showChromaHueNotScaled();
    wizard.setSliderValue(CalibrationSlider::Hue, -100);
    EXPECT_NE(box().outputConnectors().procamp.m1, neutral.m1) << "the HDMI proc amp follows the hue";
    // The reset must bring back the very coefficient read before, with no rounding left over.
    wizard.resetSlider(CalibrationSlider::Hue);
    EXPECT_EQ(box().outputConnectors().procamp.m1, neutral.m1);

    // Quitting unsaved: the stored calibration goes back (none stored: flat and neutral), then the flag clears.
    CalibrationStore::reloadSettings(wizard.state());
    wizard.end();
    // The identity: entry i holds i, so code 0 leaves as 0, 512 as 512 and 1023 as 1023.
    LookupTables flat{};
    for (auto& table : flat) {
        for (int i = 0; i < 1024; ++i)
            table.entries[i] = uint16_t(i);
    }
    expectBoxHolds(flat);
    EXPECT_EQ(calibrating(), 0u);
    // Begun anew so that the flag is up when the connection closes; after end() it is already 0,
    // and the last check would prove nothing.
    wizard.begin();
    // The close terminates the connection's client, whose stop runs later on the kernel's service thread.
    withTimeRunning([&] {
        // The hardware object must be gone before the wait, which returns once the services have
        // settled. The flag is then read through the test's own settings connection, which stays
        // open.
        hardware.reset();
        IOKitWaitQuiet(kIOMasterPortDefault, nullptr);
    });
    EXPECT_EQ(calibrating(), 0u) << "closing the connection ends the calibration too";
}

TEST_F(BoxTest, StartUpCheckFailsWhileTheHdmiLookupIsOff)
{
    if (!settings)
        settings = openConnection(serviceOf("com_velnor_kdt_HL40UserSettingsDevice"));
    // Set through the test's own connection before the hardware object exists, as another program
    // could have left it.
    ASSERT_EQ(scalarCall(settings, kSetHdmiCalibration, {0}), kIOReturnSuccess);
    std::unique_ptr<HL40Hardware> hardware = HL40Hardware::create();
    ASSERT_TRUE(hardware);
    // Text already in the string shows whether the check appends or overwrites: rfind from
    // position 0 gives 0 only when the string still starts with it.
    std::string error = "before: ";
    EXPECT_FALSE(hardware->validateUserSettingsGetErrorString(error));
    EXPECT_EQ(error.rfind("before: ", 0), 0u) << "appended to";
}

class TwoBoxTest : public BoxTest {
protected:
    // One name for each box, separated by commas.
    std::string boxes() const override { return "standard,standard"; }
};

// The tables go to the first box the finder lists, the one whose modes tag the resolution items.
TEST_F(TwoBoxTest, TablesReachTheFirstBoxOnly)
{
    std::unique_ptr<HL40Hardware> hardware = HL40Hardware::create();
    ASSERT_TRUE(hardware);
    // No wizard here: changing the state alone is enough to send the tables to the box.
    CalibrationState state(hardware.get());
    state.offsetOutputSaturation(-10);
    // Read from the emulator rather than through a driver connection, so it is certain which box
    // each table comes from.
    const std::vector<uint16_t> first = box(0).rgbLookupTable(Emulator::LookupColour::Blue);
    const std::vector<uint16_t> second = box(1).rgbLookupTable(Emulator::LookupColour::Blue);
    EXPECT_EQ(first[1023], state.table(LookupColour::Blue).entries[1023]);
    // Without this, an offset that left blue's last entry at 1023 would make both boxes look alike
    // and the test pass for nothing.
    EXPECT_NE(first[1023], 1023);
    EXPECT_EQ(second[1023], 1023) << "the second box keeps its identity tables";
}

// boxes() is not overridden, so the base class's own choice holds; the test relies on it naming no
// box.
class NoBoxTest : public Hl40Testing::ProgramTest {};

TEST_F(NoBoxTest, WithoutABoxThereIsNoHardwareObject)
{
    // Null rather than an object that fails later, which is why the other tests assert the pointer
    // before using it.
    EXPECT_FALSE(HL40Hardware::create());
}

}  // namespace
