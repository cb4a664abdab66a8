// The emulated machine changed while programs run, as a program asks it to (<IOKitLib/MachineControl.h>): boxes
// plugged in, pulled out and power-cycled with the package's drivers letting go and matching again.
#include <Hl40Testing/MachineTest.h>

#include <IOKitLib/MachineControl.h>
#include <KernelHost/BoxControl.h>

namespace {

constexpr const char* kFirmwareUpdate = "com_velnor_kdt_HL40FirmwareUpdateDevice";

class MachineControlTest : public Hl40Testing::MachineTest {
protected:
    std::string boxes() const override { return "standard"; }

    // The boxes the drivers took, by the firmware-update service each publishes.
    std::vector<uint64_t> matchedBoxes()
    {
        std::vector<uint64_t> entries;
        while (IOService* service = findService(kFirmwareUpdate, unsigned(entries.size())))
            entries.push_back(service->getRegistryEntryID());
        return entries;
    }
};

TEST_F(MachineControlTest, BoxesPluggedInAndPulledOutOnTheProgramsRequest)
{
    ASSERT_EQ(matchedBoxes().size(), 1u);
    EXPECT_EQ(HL40MachineAttachBox("codec"), 1);
    ASSERT_EQ(machine().boxCount(), 2u);
    EXPECT_EQ(box(1).config().name, "box1-codec");
    EXPECT_EQ(matchedBoxes().size(), 2u);

    EXPECT_TRUE(HL40MachineRemoveBox(0));
    ASSERT_EQ(machine().boxCount(), 1u);
    EXPECT_EQ(box(0).config().name, "box1-codec");
    EXPECT_EQ(matchedBoxes().size(), 1u);
    EXPECT_TRUE(log.contains("box0-standard: removed from the bus"));
    // The lowest free number: the box pulled out comes back under its name.
    EXPECT_EQ(HL40MachineAttachBox("standard"), 1);
    EXPECT_EQ(box(1).config().name, "box0-standard");
    EXPECT_EQ(matchedBoxes().size(), 2u);

    // Requests that name nothing change nothing.
    EXPECT_EQ(HL40MachineAttachBox("bogus"), -1);
    EXPECT_EQ(HL40MachineAttachBox(nullptr), -1);
    EXPECT_EQ(HL40MachineAttachBox("none"), -1);
    EXPECT_FALSE(HL40MachineRemoveBox(2));
    EXPECT_FALSE(HL40MachineRemoveBox(-1));
    EXPECT_FALSE(HL40MachinePowerCycleBox(2));
    EXPECT_FALSE(HL40MachineSetGenlockReference(2, 6));
    EXPECT_FALSE(HL40MachineSetGenlockReference(0, 39));
    EXPECT_FALSE(HL40MachineSetInputSignal(0, 3, 6));
    EXPECT_FALSE(HL40MachineSetInputSignal(0, 1, 40));
    EXPECT_EQ(machine().boxCount(), 2u);
}

TEST_F(MachineControlTest, APowerCycleRunsWhatTheFlashHoldsAndTheDriversMatchAgain)
{
    bootMachine("newer,standard");
    EXPECT_EQ(box(0).runningFirmware(), Emulator::kSupportedFirmware);
    EXPECT_EQ(Emulator::firmwareInFlash(box(0).flashContents()), Emulator::kNewerFirmware);
    const std::vector<uint64_t> before = matchedBoxes();
    ASSERT_EQ(before.size(), 2u);

    ASSERT_TRUE(HL40MachinePowerCycleBox(0));
    EXPECT_EQ(box(0).runningFirmware(), Emulator::kNewerFirmware);
    std::vector<uint64_t> after = matchedBoxes();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(std::count(after.begin(), after.end(), before[0]), 0) << "the box's drivers did not match again";
    EXPECT_EQ(std::count(after.begin(), after.end(), before[1]), 1) << "the other box was touched";

    ASSERT_TRUE(HL40MachinePowerCycleBoxes());
    std::vector<uint64_t> again = matchedBoxes();
    ASSERT_EQ(again.size(), 2u);
    for (uint64_t entry : after)
        EXPECT_EQ(std::count(again.begin(), again.end(), entry), 0);
    EXPECT_EQ(box(0).runningFirmware(), Emulator::kNewerFirmware);
    EXPECT_EQ(box(1).runningFirmware(), Emulator::kSupportedFirmware);
}

}  // namespace
