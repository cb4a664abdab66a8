// Probe and start on the emulated machine: which driver takes which box, the registry keys, the nubs in order.
#include <gmock/gmock.h>

#include <libkern/c++/OSArray.h>
#include <libkern/c++/OSString.h>

#include "DriverFixture.h"

using ::testing::ElementsAre;

namespace QuarnheimTest {
namespace {

// The lists are compared as vectors, so the order of the nubs counts as well as their names.
const std::vector<std::string> kSafeModeNubs = {
    "com_velnor_kdt_HL40RegisterAccessDevice",
    "com_velnor_kdt_HL40FirmwareUpdateDevice",
    "com_velnor_kdt_HL40HardwareInformationDevice",
};

// Full mode publishes the three safe-mode nubs first and then nine more, twelve in all.
std::vector<std::string> fullModeNubs()
{
    std::vector<std::string> nubs = kSafeModeNubs;
    for (const char* nub : {"com_velnor_kdt_HL40UserSettingsDevice", "com_velnor_kdt_HL40ClockDevice",
                            "com_velnor_kdt_HL40VideoOutputDevice", "com_velnor_kdt_HL40VideoInputDevice",
                            "com_velnor_kdt_HL40AudioNub", "com_velnor_kdt_HL40RS422Device",
                            "com_velnor_kdt_HL40WYSIWYGDevice", "com_velnor_kdt_HL40HDMIOutputDevice",
                            "com_velnor_kdt_RGBLookupDevice"}) {
        nubs.push_back(nub);
    }
    return nubs;
}

// A missing service yields a printable text, so a comparison fails with a readable message instead
// of dereferencing null.
const char* className(IOService* service)
{
    return service ? service->getMetaClass()->getClassName() : "(none)";
}

using StartUpTest = DriverTest;

TEST_F(StartUpTest, StandardBoxComesUpInFullModeWithItsKeysAndNubs)
{
    com_velnor_kdt_HL40Driver* driver = fullDriver();
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(stringProperty(driver, "VelnorProductName"), "Velnor HL40");
    EXPECT_EQ(stringProperty(driver, "VelnorSoftwareVersion"), "2.6.2.0002");
    EXPECT_EQ(clientClasses(driver), fullModeNubs());

    // The property is read from the box's device and not from the driver. The cast gives null for
    // a missing property and for one of another type, so the assertion below covers both.
    OSArray* versionOneInfo = OSDynamicCast(OSArray, machine().boxDevice(0)->getProperty("VersionOneInfo"));
    ASSERT_NE(versionOneInfo, nullptr);
    ASSERT_EQ(versionOneInfo->getCount(), 2u);
    EXPECT_STREQ(OSDynamicCast(OSString, versionOneInfo->getObject(0))->getCStringNoCopy(), "Velnor HL40");
    EXPECT_STREQ(OSDynamicCast(OSString, versionOneInfo->getObject(1))->getCStringNoCopy(), "I/O Device");

    // Every nub carries the driver's identifier, which names the box and not where the driver lies in memory.
    char address[19];
    // The 19 characters hold "0x", sixteen hexadecimal digits and the terminator.
    snprintf(address, sizeof(address), "%p", static_cast<void*>(driver));
    std::string identifier;
    OSIterator* nubs = driver->getClientIterator();
    while (IORegistryEntry* nub = OSDynamicCast(IORegistryEntry, nubs->getNextObject())) {
        SCOPED_TRACE(className(OSDynamicCast(IOService, nub)));
        EXPECT_EQ(stringProperty(nub, "VelnorProductName"), "Velnor HL40");
        EXPECT_EQ(stringProperty(nub, "VelnorSoftwareVersion"), "2.6.2.0002");
        // The first identifier found becomes the reference for the nubs after it. If no nub
        // carries one, it stays empty and the prefix check after the loop fails.
        if (identifier.empty())
            identifier = stringProperty(nub, "VelnorUniqueID");
        EXPECT_EQ(stringProperty(nub, "VelnorUniqueID"), identifier);
    }
    // getClientIterator hands its caller a reference, which has to be given back.
    nubs->release();
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(identifier.rfind("HL40-", 0), 0u) << identifier;
    // Skipping "0x" also catches an address that was printed as bare digits.
    EXPECT_EQ(identifier.find(address + 2), std::string::npos) << identifier;
}

TEST_F(StartUpTest, UnsupportedFirmwareComesUpInSafeModeWithThreeNubs)
{
    bootMachine("safe");
    IOService* driver = boardDriver();
    EXPECT_STREQ(className(driver), "com_velnor_kdt_HL40SafetyDriver");
    EXPECT_EQ(stringProperty(driver, "VelnorProductName"), "Velnor HL40 (Safe mode)");
    EXPECT_EQ(clientClasses(driver), kSafeModeNubs);
    // The message comes from the full driver's probe, although the safety driver ends up with the
    // box: the full driver has to look at the firmware first and decline.
    EXPECT_TRUE(log.contains("com_velnor_kdt_HL40Driver::probe: Unsupported firmare version (35.5.0).  Reverting to "
                             "safety driver until firmware update."));
}

TEST_F(StartUpTest, TwoBoxesHaveDifferentUniqueIdentifiers)
{
    bootMachine("standard,standard");
    IOService* first = nub("com_velnor_kdt_HL40HardwareInformationDevice", 0);
    IOService* second = nub("com_velnor_kdt_HL40HardwareInformationDevice", 1);
    ASSERT_TRUE(first && second);
    // Without this check, an empty identifier on the first box would still differ from a proper
    // one on the second.
    EXPECT_NE(stringProperty(first, "VelnorUniqueID"), "");
    EXPECT_NE(stringProperty(first, "VelnorUniqueID"), stringProperty(second, "VelnorUniqueID"));
}

class ProbeTest : public DriverTest {
protected:
    // The machine starts without boxes, so each test can prepare its device before plugging it in.
    std::string boxes() const override { return "none"; }
};

TEST_F(ProbeTest, FirmwareWordDecidesTheMode)
{
    struct Case {
        uint32_t firmware;
        const char* driver;
    };
    const Case cases[] = {
        {0xFF000000, "com_velnor_kdt_HL40Driver"},       {0xFF123456, "com_velnor_kdt_HL40Driver"},
        {0x00000A24, "com_velnor_kdt_HL40Driver"},       {0x00000A25, "com_velnor_kdt_HL40SafetyDriver"},
        {0x01000A24, "com_velnor_kdt_HL40SafetyDriver"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.firmware);
        // Set before the box is plugged in, and replaced in each pass so that the next box gets
        // its own word.
        m_tweakDevice = [&](OverrideDevice& device) { device.config[0xC4] = c.firmware; };
        Emulator::BoxConfig config = preset("standard");
        config.name = "box" + std::to_string(index++);
        EXPECT_STREQ(className(plugBox(config)), c.driver);
    }
    EXPECT_TRUE(log.contains("Unsupported firmare version (37.10.0)"));
}

TEST_F(ProbeTest, BoardIdentificationSetsTheEditionAndMemory)
{
    struct Case {
        uint8_t kind;
        bool codec;
        uint32_t memory;
        uint8_t codecFlag, rackFlag, lightFlag;
    };
    // Kind 1 alone has the codec and rack flags, and kinds 2 and 4 are the light edition. Kind 5
    // has 128 MB like kind 1 but no flag, so memory size and edition must be derived separately.
    // Kind 3 is absent because the driver refuses it.
    const Case cases[] = {
        {0, false, 0x4000000, 0, 0, 0}, {1, true, 0x8000000, 1, 1, 0},  {2, false, 0x4000000, 0, 0, 1},
        {4, false, 0x4000000, 0, 0, 1}, {5, false, 0x8000000, 0, 0, 0},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << int(c.kind));
        Emulator::BoxConfig config = preset("standard");
        config.name = "box" + std::to_string(index++);
        config.boardKind = c.kind;
        config.codec = c.codec;
        config.memoryBytes = c.memory;
        // OSDynamicCast also accepts a subclass, so this checks memory and flags without fixing
        // which mode came up.
        auto* driver = OSDynamicCast(com_velnor_kdt_HL40SafetyDriver, plugBox(config));
        ASSERT_NE(driver, nullptr);
        EXPECT_EQ(driver->getOnboardMemorySize(), c.memory);
        com_velnor_kdt_Quarnheim::HardwareInformationStruct information;
        driver->getHwInfoController()->getInformation(&information);
        EXPECT_EQ(information.hasAvcCodec, c.codecFlag);
        EXPECT_EQ(information.isRackUnitEdition, c.rackFlag);
        EXPECT_EQ(information.isLightEdition, c.lightFlag);
    }
}

TEST_F(ProbeTest, OnlyMemorySizeFieldOneMeans128MB)
{
    int index = 0;
    // 0x3000 contains the bit of 0x1000 but must still give 64 MB, so the field has to be compared
    // as a whole and not tested for one bit.
    for (uint32_t field : {0x1000u, 0x2000u, 0x3000u, 0x0000u}) {
        SCOPED_TRACE(field);
        m_tweakDevice = [&](OverrideDevice& device) { device.bar0[0x000] = 0x24A00000 | field; };
        Emulator::BoxConfig config = preset("standard");
        config.name = "box" + std::to_string(index++);
        auto* driver = OSDynamicCast(com_velnor_kdt_HL40SafetyDriver, plugBox(config));
        ASSERT_NE(driver, nullptr);
        EXPECT_EQ(driver->getOnboardMemorySize(), field == 0x1000 ? 0x8000000u : 0x4000000u);
    }
}

TEST_F(ProbeTest, BoxesTheDriverDoesNotTakeAreRefused)
{
    Emulator::BoxConfig refusedKind = preset("standard");
    refusedKind.name = "box0-kind3";
    refusedKind.boardKind = 3;
    EXPECT_EQ(plugBox(refusedKind), nullptr);

    Emulator::BoxConfig unmapped = preset("standard");
    unmapped.name = "box1-nobar";
    // Set only after the first box was refused, so that refusal rests on the board kind alone and
    // this one on the missing register mapping.
    m_tweakDevice = [](OverrideDevice& device) { device.withoutBar0 = true; };
    EXPECT_EQ(plugBox(unmapped), nullptr);
}

TEST_F(ProbeTest, FlashWithoutFirmwareComesUpInSafeMode)
{
    Emulator::BoxConfig config = preset("standard");
    // Erased flash reads as 0xFF in every byte, so there is no firmware to find in this image.
    config.flash.assign(Emulator::kFlashSize, 0xFF);
    IOService* driver = plugBox(config);
    EXPECT_STREQ(className(driver), "com_velnor_kdt_HL40SafetyDriver");
    com_velnor_kdt_DriverHelpers::FirmwareUpdateFirmwareInformationStruct info;
    // Starts at zero, so the 0x200000 bytes (2 MB) expected below must have been filled in by the
    // call.
    uint64_t flashSize = 0;
    OSDynamicCast(com_velnor_kdt_HL40SafetyDriver, driver)->getFirmwareUpdateController()->getFirmwareInfo(0, &info,
                                                                                                           &flashSize);
    EXPECT_EQ(info.boardFlag, 1u);  // the fallback design is not the first edition's device
    EXPECT_EQ(flashSize, 0x200000u);
}

TEST_F(ProbeTest, UnreadableEepromDoesNotStopTheStart)
{
    Emulator::BoxConfig config = preset("standard");
    config.eeprom = Emulator::makeEepromImage({.badCrc = true});
    // The cast to the full driver's class is part of the test: a bad checksum must not push the
    // box into safe mode.
    auto* driver = OSDynamicCast(com_velnor_kdt_HL40Driver, plugBox(config));
    ASSERT_NE(driver, nullptr);
    EXPECT_TRUE(log.contains("Onboard EEPROM CRC does not check.  Using neutral calibration."));
    com_velnor_kdt_Quarnheim::HardwareInformationStruct information;
    driver->getHwInfoController()->getInformation(&information);
    EXPECT_EQ(std::string(information.modelText, 5), "HL40*");
    // The explicit length of 8 makes the terminator part of the comparison: seven zero digits and
    // then a null byte. Without it the expected string would end before the null.
    EXPECT_EQ(std::string(information.serialNumberText, 8), std::string("0000000\0", 8));
}

}  // namespace
}  // namespace QuarnheimTest
