// The board's services as a program reaches them through the user-space IOKit: hardware information, register
// access, WYSIWYG and RGB lookup; and the registry as ioreg shows it, also after the box was unplugged.
#include <gmock/gmock.h>

#include <string.h>

#include <set>
#include <sstream>
#include <vector>

#include <IOKit/IOKernel.h>
#include <IOKit/IOKitLib.h>
#include <IOKitLib/Embedded.h>

#include <DriverHelpers/RGBLookupTypes.h>
#include <DriverHelpers/RegisterAccessTypes.h>
#include <DriverHelpers/WYSIWYGInfo.h>

#include "DriverFixture.h"
#include <QuarnheimDriver/HardwareInformationStruct.h>
#include "RGBLookupController.h"
#include "RegistryPrinter.h"

using com_velnor_kdt_DriverHelpers::HardwareComponentInfo;
using com_velnor_kdt_DriverHelpers::RegisterAccessParameters;
using com_velnor_kdt_Quarnheim::HardwareInformationStruct;

namespace QuarnheimTest {
namespace {

// Opens user clients for the tests and remembers each connection and task port, so a test can stop
// at a failed ASSERT without leaking them. Tests must not close a connection from openService
// themselves, because TearDown closes and releases it.
class ServiceTest : public DriverTest {
protected:
    void TearDown() override
    {
        // Connections go before the tasks they were opened for, and both go before the base class
        // tears down its part.
        for (io_connect_t connect : m_connections) {
            IOServiceClose(connect);
            IOObjectRelease(connect);
        }
        for (task_port_t task : m_tasks) {
            IOObjectRelease(task);
        }
        DriverTest::TearDown();
    }

    // The user client of the `index`-th service of the class, opened for `task` as a program opens it.
    IOReturn openService(const char* className, io_connect_t* connect, unsigned index = 0,
                         task_port_t task = mach_task_self())
    {
        // Lets the driver's start-up work finish first, since a service that is not yet registered
        // would not be matched.
        settle();
        io_iterator_t services = IO_OBJECT_NULL;
        EXPECT_EQ(IOServiceGetMatchingServices(kIOMasterPortDefault, IOServiceMatching(className), &services),
                  kIOReturnSuccess);
        io_service_t service = IO_OBJECT_NULL;
        // Takes index + 1 steps, so index 0 returns the first match. Each service passed over is
        // released, because the iterator hands out a reference every time. With too few services
        // the last step yields null and the caller gets kIOReturnNotFound.
        for (unsigned i = 0; i <= index; ++i) {
            if (service) {
                IOObjectRelease(service);
            }
            service = IOIteratorNext(services);
        }
        IOObjectRelease(services);
        if (!service) {
            return kIOReturnNotFound;
        }
        const IOReturn result = IOServiceOpen(service, task, 0, connect);
        IOObjectRelease(service);
        // A refused open leaves nothing to close, so only successful connections are remembered.
        if (result == kIOReturnSuccess) {
            m_connections.push_back(*connect);
        }
        return result;
    }

    // For tests that expect the open to work. A failure is reported but does not stop the test,
    // which then goes on with a null connection.
    io_connect_t openService(const char* className)
    {
        io_connect_t connect = IO_OBJECT_NULL;
        EXPECT_EQ(openService(className, &connect), kIOReturnSuccess);
        return connect;
    }

    // The port stays valid until TearDown, so the caller must not release it.
    task_port_t task(uid_t uid)
    {
        m_tasks.push_back(IOKitLib::Embedded::createTask(uid));
        return m_tasks.back();
    }

    HardwareInformationStruct information(io_connect_t connect)
    {
        HardwareInformationStruct record;
        // Fills the record with a pattern that is neither zero nor a plausible value, so a field
        // the driver leaves unwritten shows up, above all in the checks that the reserved bytes
        // are zero.
        memset(&record, 0xEE, sizeof(record));
        size_t size = sizeof(record);
        EXPECT_EQ(IOConnectCallStructMethod(connect, 0, nullptr, 0, &record, &size), kIOReturnSuccess);
        EXPECT_EQ(size, sizeof(record));
        return record;
    }

    std::string ioreg()
    {
        // Waits for matching and termination to finish; otherwise the text could show a registry
        // that is still changing.
        machine().waitQuiet();
        std::ostringstream out;
        io_registry_entry_t root = IORegistryGetRootEntry(kIOMasterPortDefault);
        EXPECT_TRUE(RegistryPrinter(out, true).print(root));
        IOObjectRelease(root);
        return out.str();
    }

    std::vector<io_connect_t> m_connections;
    std::vector<task_port_t> m_tasks;
};

TEST_F(ServiceTest, HardwareInformationDescribesTheBox)
{
    io_connect_t connect = openService("com_velnor_kdt_HL40HardwareInformationDevice");
    box().barRead32(0, 0x3000);  // one PCI error on the box's counter
    const HardwareInformationStruct record = information(connect);
    EXPECT_EQ(record.deviceID, 0x82D0);
    // The explicit length of 16 is needed on both sides: without it the string would end at the
    // first zero byte, and the twelve bytes of padding after "HL40" would go unchecked.
    EXPECT_EQ(std::string(record.modelText, 16), std::string("HL40\0\0\0\0\0\0\0\0\0\0\0\0", 16));
    EXPECT_EQ(std::string(record.serialNumberText, 8), "H4000001");
    EXPECT_THAT(record.reserved1, ::testing::Each(0));
    EXPECT_THAT(record.reserved2, ::testing::Each(0));
    EXPECT_THAT(record.fpgaVersion, ::testing::ElementsAre(0x24, 0x0A, 0x00));
    EXPECT_EQ(record.flashVersion, 0x24);
    EXPECT_EQ(record.flashBuild, 0x0A);
    EXPECT_EQ(record.flashTrack, 0x00);
    EXPECT_EQ(record.safeMode, 0);
    EXPECT_EQ(record.hasAvcCodec, 0);
    EXPECT_EQ(record.isRackUnitEdition, 0);
    EXPECT_EQ(record.isLightEdition, 0);
    // Counts the one bad read made above, which also shows that opening the service and filling
    // the record cause no PCI errors of their own.
    EXPECT_EQ(record.errorCounter, 1);

    // 7 is not the expected answer, so the check below cannot pass on a value the call never
    // wrote.
    uint64_t genlock = 7;
    uint32_t outputs = 1;
    EXPECT_EQ(IOConnectCallScalarMethod(connect, 1, nullptr, 0, &genlock, &outputs), kIOReturnSuccess);
    EXPECT_EQ(genlock, 3u);  // the board runs on its own timing: not locked

    // The record's size is checked before the method runs; selectors past the table have no method.
    uint8_t shortRecord[40];
    size_t size = sizeof(shortRecord);
    EXPECT_EQ(IOConnectCallStructMethod(connect, 0, nullptr, 0, shortRecord, &size), kIOReturnBadArgument);
    EXPECT_NE(IOConnectCallScalarMethod(connect, 2, nullptr, 0, nullptr, nullptr), kIOReturnSuccess);
}

TEST_F(ServiceTest, SafeModeAndSixteenCharacterModelShowInTheRecord)
{
    Emulator::BoxConfig config = preset("safe");
    config.eeprom = Emulator::makeEepromImage({.model = "HL40 QE SPECIAL!"});
    // Starts again with an empty machine, so that the box plugged in next, with its own EEPROM, is
    // the only one.
    bootMachine("none");
    ASSERT_NE(plugBox(config), nullptr);
    const HardwareInformationStruct record = information(openService("com_velnor_kdt_HL40HardwareInformationDevice"));
    EXPECT_EQ(record.safeMode, 1);
    // The sixteen characters fill the field completely and leave no room for a terminator inside
    // it.
    EXPECT_EQ(std::string(record.modelText, 16), "HL40 QE SPECIAL!");
    EXPECT_THAT(record.reserved1, ::testing::Each(0));  // a reader that stops at byte 21 finds a terminator
}

TEST_F(ServiceTest, RegisterAccessReachesTheRegisterFileByOffset)
{
    io_connect_t refused = IO_OBJECT_NULL;
    // Register access depends on the calling task: user 501 is turned away, while user 0 gets a
    // connection below.
    EXPECT_NE(openService("com_velnor_kdt_HL40RegisterAccessDevice", &refused, 0, task(501)), kIOReturnSuccess);

    io_connect_t connect = IO_OBJECT_NULL;
    ASSERT_EQ(openService("com_velnor_kdt_HL40RegisterAccessDevice", &connect, 0, task(0)), kIOReturnSuccess);
    uint64_t count = 0;
    uint32_t outputs = 1;
    ASSERT_EQ(IOConnectCallScalarMethod(connect, 0, nullptr, 0, &count, &outputs), kIOReturnSuccess);
    // Component 0 is the register file checked here; components 1 to 10 are the chips checked in
    // the next test.
    EXPECT_EQ(count, 11u);

    uint64_t component = 0;
    HardwareComponentInfo info;
    size_t infoSize = sizeof(info);
    ASSERT_EQ(IOConnectCallMethod(connect, 1, &component, 1, nullptr, 0, nullptr, nullptr, &info, &infoSize),
              kIOReturnSuccess);
    EXPECT_STREQ(info.fileName, "Dravo.xml");
    EXPECT_STREQ(info.specDate, "2011-08-17");
    EXPECT_EQ(info.busType, 0u);
    EXPECT_NE(info.address, 0u);

    // One good offset between two kinds of bad ones: 0x1000 lies past the window, and 0x00A lies
    // inside it but is not a multiple of four.
    RegisterAccessParameters records[3] = {{0x008, 0, 0xFFFFFFFF}, {0x1000, 0, 0xFFFFFFFF}, {0x00A, 0, 0xFFFFFFFF}};
    // The scalars are the component and the number of records. The same array serves as input and
    // output, so the values come back in place.
    uint64_t read[2] = {0, 3};
    size_t recordsSize = sizeof(records);
    ASSERT_EQ(IOConnectCallMethod(connect, 2, read, 2, records, sizeof(records), nullptr, nullptr, records,
                                  &recordsSize),
              kIOReturnSuccess);
    // The low byte 0x24 and the next byte 0x0A are the same numbers that the hardware information
    // record gives as its version.
    EXPECT_EQ(records[0].value, 0x00000A24u);
    // A refused offset does not fail the call or stop the records after it; its value just reads
    // as all ones.
    EXPECT_EQ(records[1].value, 0xFFFFFFFFu);
    EXPECT_EQ(records[2].value, 0xFFFFFFFFu);

    RegisterAccessParameters writes[2] = {{0x004, 0xCAFE, 0xFFFF}, {0x2000, 0x1, 0xFFFFFFFF}};
    uint64_t write[2] = {0, 2};
    ASSERT_EQ(IOConnectCallMethod(connect, 3, write, 2, writes, sizeof(writes), nullptr, nullptr, nullptr, nullptr),
              kIOReturnSuccess);
    // The value written at offset 0x004 is found in the box's register 112, so an offset must not
    // be taken for the number used with peekRegister.
    EXPECT_EQ(box().peekRegister(112), 0xCAFEu);
    EXPECT_EQ(box().pciErrorCount(), 0u);  // the refused offsets never reached the box
    // Two refused reads, 0x1000 and 0x00A, and one refused write, 0x2000, make three lines.
    EXPECT_EQ(log.count("outside the Dravo register window"), 3u);
}

// Every chip of a standard box as a bring-up tool sees it: its description, then records read and written.
TEST_F(ServiceTest, EveryChipIsListedAndReachedThroughRegisterAccess)
{
    // The signals and the temperature are set before the service is opened, because the reads
    // further down expect the chips to have noticed them already.
    box().connectInput(Emulator::VideoInput::Hdmi, 6);
    box().connectInput(Emulator::VideoInput::Analog, 0);
    box().setTemperature(0x3100);
    io_connect_t connect = IO_OBJECT_NULL;
    ASSERT_EQ(openService("com_velnor_kdt_HL40RegisterAccessDevice", &connect, 0, task(0)), kIOReturnSuccess);
    struct Component {
        const char* fileName;
        const char* specDate;
        uint32_t busType;
        uint64_t address;
    };
    // The order is part of what is tested: a tool addresses a chip by its index, and the accesses
    // below rely on it. The three THS7353 entries differ only in their address.
    const Component components[] = {
        {"TCN75.xml", "1997-09-10", 1, 0x90},         {"AD9398.xml", "2008-02-21", 1, 0x98},
        {"ADV7321.xml", "2004-01-01", 1, 0x54},       {"AD9889B_HDMI.xml", "2006-01-01", 1, 0x72},
        {"THS7353.xml", "2005-06-24", 1, 0x5C},       {"THS7353.xml", "2005-06-24", 1, 0x58},
        {"THS7353.xml", "2005-06-24", 1, 0x5A},       {"CYV15G0104TRB.xml", "2005-07-08", 0, 103},
        {"PCM1602.xml", "2005-07-01", 2, 8},          {"Adv7403.xml", "2005-05-01", 1, 0x42},
    };
    // Starts at 1 because component 0 is the register file, so the chip at index 1 is entry 0 of
    // the table.
    for (uint64_t index = 1; index <= 10; ++index) {
        SCOPED_TRACE(index);
        HardwareComponentInfo info;
        size_t infoSize = sizeof(info);
        ASSERT_EQ(IOConnectCallMethod(connect, 1, &index, 1, nullptr, 0, nullptr, nullptr, &info, &infoSize),
                  kIOReturnSuccess);
        const Component& expected = components[index - 1];
        EXPECT_STREQ(info.fileName, expected.fileName);
        EXPECT_STREQ(info.specDate, expected.specDate);
        EXPECT_EQ(info.busType, expected.busType);
        EXPECT_EQ(info.address, expected.address);
    }

    // Sends a single record. Selector 2 reads and copies the result back into the record; selector
    // 3 writes and has no output, so the value returned is then just the one sent.
    auto access = [&](uint32_t selector, uint64_t component, RegisterAccessParameters record) {
        uint64_t scalars[2] = {component, 1};
        size_t size = sizeof(record);
        EXPECT_EQ(IOConnectCallMethod(connect, selector, scalars, 2, &record, sizeof(record), nullptr, nullptr,
                                      selector == 2 ? &record : nullptr, selector == 2 ? &size : nullptr),
                  kIOReturnSuccess);
        // Lets the box finish what the access set off before a test looks at the chip's registers.
        settle();
        return record.value;
    };
    EXPECT_EQ(access(2, 1, {0x00, 0, 0xFFFF}), 0x3100u);     // the temperature
    access(3, 1, {0x03, 0x5000, 0xFFFF});                       // the set point
    EXPECT_EQ(box().temperatureSensorRegister(3), 0x5000);
    EXPECT_EQ(access(2, 2, {0x2F, 0, 0xFF}), 0x20u);          // HDMI input valid
    // The receiver reports 5 although the input was connected with 6: the two numbers come from
    // different numberings.
    EXPECT_EQ(access(2, 2, {0x84, 0, 0xFF}), 5u);             // its video code
    access(3, 3, {0x42, 0x5A, 0xFF});
    // The box is asked by bus address, here 0x54, which is the address listed for component 3.
    // This shows that the index led to the right chip.
    EXPECT_EQ(box().i2cChipRegisters(0x54)[0x42], 0x5A);      // the encoder
    EXPECT_EQ(access(2, 4, {0x94, 0, 0xFF}), 0xC4u);          // the transmitter's interrupt enable
    access(3, 5, {0x01, 0x12, 0xFF});
    EXPECT_EQ(box().i2cChipRegisters(0x5C)[1], 0x12);
    access(3, 8, {0x07, 0x0A, 0x7F});
    // The chip's register number lands above bit 16 and the value below it: 7 << 16 | 0x0A is
    // 0x7000A. Register 103 is the address listed for component 8.
    EXPECT_EQ(box().peekRegister(103), 0x7000Au);
    access(3, 9, {0x01, 0x80, 0xFF});
    EXPECT_EQ(access(2, 9, {0x01, 0, 0xFF}), 0x80u);          // read back through the DAC's register 0x0B
    EXPECT_EQ(access(2, 10, {0x10, 0, 0xFF}) & 1, 1u);        // the decoder sees the analog signal
}

// A monitor plugged into the HDMI output as a program sees it through the EDID service.
TEST_F(ServiceTest, HdmiMonitorEdidReachesUserSpaceWithItsValidFlag)
{
    io_connect_t connect = openService("com_velnor_kdt_HL40HDMIOutputDevice");
    // Reads the EDID and its flag in one call. The buffer starts as 0xEE, so the zeros expected
    // without a monitor must have come from the driver.
    auto edid = [&](uint64_t* valid) {
        std::vector<uint8_t> bytes(256, 0xEE);
        size_t size = bytes.size();
        uint32_t outputs = 1;
        EXPECT_EQ(IOConnectCallMethod(connect, 0, nullptr, 0, nullptr, 0, valid, &outputs, bytes.data(), &size),
                  kIOReturnSuccess);
        EXPECT_EQ(size, 256u);
        return bytes;
    };
    uint64_t valid = 7;
    EXPECT_EQ(edid(&valid), std::vector<uint8_t>(256, 0));
    EXPECT_EQ(valid, 0u);

    std::vector<uint8_t> monitor(256);
    for (size_t i = 0; i < monitor.size(); ++i) {
        // 13 is odd, so the 256 bytes are all different (1, 14, 27 and so on, modulo 256), and a
        // block that is shifted, swapped or read twice cannot match.
        monitor[i] = uint8_t(i * 13 + 1);
    }
    auto poweredDown = [&] { return (box().i2cChipRegisters(0x72)[0x41] & 0x40) != 0; };
    // Counts the writes to register 0x3C instead of looking at its content, because applying the
    // same mode again writes the same value and would otherwise go unseen.
    auto timingWrites = [&] {
        size_t count = 0;
        for (const Emulator::RegisterWrite& write : box().i2cChipWrites(0x72)) {
            count += write.reg == 0x3C;
        }
        return count;
    };
    settle();
    // Without a monitor the transmitter must be powered down, which is the state each unplugging
    // below has to bring back.
    EXPECT_TRUE(poweredDown());
    box().plugHdmiMonitor(monitor);
    settle();
    EXPECT_EQ(edid(&valid), monitor);
    EXPECT_EQ(valid, 1u);
    EXPECT_FALSE(poweredDown());
    EXPECT_EQ(box().i2cChipRegisters(0x72)[0x3C], 20);  // the output's 1080i 50 timing, from the output controller

    // Each change of the monitor goes through the box's interrupt, the driver's fan-out and the path's thread.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        box().unplugHdmiMonitor();
        settle();
        // Only the flag matters here; the bytes returned after an unplug are not checked.
        edid(&valid);
        EXPECT_EQ(valid, 0u);
        EXPECT_TRUE(poweredDown());
        // Taken after the unplug has settled, so that any increase found below belongs to the new
        // plug-in.
        const size_t writes = timingWrites();
        box().plugHdmiMonitor(monitor);
        settle();
        EXPECT_EQ(edid(&valid), monitor);
        EXPECT_EQ(valid, 1u);
        EXPECT_FALSE(poweredDown());
        EXPECT_GT(timingWrites(), writes);  // the mode applied again (a hot-plug event may come twice)
    }

    // Half an EDID is refused as a whole; the service does not return a shortened one.
    uint8_t shortBuffer[128];
    size_t size = sizeof(shortBuffer);
    uint64_t scalar = 0;
    uint32_t outputs = 1;
    EXPECT_EQ(IOConnectCallMethod(connect, 0, nullptr, 0, nullptr, 0, &scalar, &outputs, shortBuffer, &size),
              kIOReturnBadArgument);
    EXPECT_NE(IOConnectCallScalarMethod(connect, 1, nullptr, 0, nullptr, nullptr), kIOReturnSuccess);
}

TEST_F(ServiceTest, WYSIWYGRecordComesBackWhole)
{
    io_connect_t connect = openService("com_velnor_kdt_HL40WYSIWYGDevice");
    WYSIWYGInfo info;
    // With this fill, the three zeros below must have been written by the driver.
    memset(&info, 0xEE, sizeof(info));
    size_t size = sizeof(info);
    ASSERT_EQ(IOConnectCallStructMethod(connect, 0, nullptr, 0, &info, &size), kIOReturnSuccess);
    EXPECT_EQ(info.videoFormat, 0);
    EXPECT_EQ(info.scaleToFit, 0);
    EXPECT_EQ(info.alphaOnly, 0);

    *fullDriver()->getWYSIWYGInfo() = {5, 1, 0};
    ASSERT_EQ(IOConnectCallStructMethod(connect, 0, nullptr, 0, &info, &size), kIOReturnSuccess);
    // Looks at the raw bytes because programs depend on the layout: 5 is a 16-bit number with its
    // low byte first, followed by one byte for each of the two flags.
    uint8_t bytes[4];
    memcpy(bytes, &info, 4);
    EXPECT_THAT(bytes, ::testing::ElementsAre(0x05, 0x00, 0x01, 0x00));
}

// A calibration program loads a table while the lookup is switched off: the box gets ten bits of each entry and
// keeps its bypass, the program reads back what it sent, and the tables come back after the machine slept.
TEST_F(ServiceTest, RGBLookupLoadsTheBoxTablesAndKeepsThemAcrossSleep)
{
    using Emulator::LookupColour;
    io_connect_t connect = openService("com_velnor_kdt_RGBLookupDevice");
    RGBLookupUserClientTable table;
    size_t size = sizeof(table);
    ASSERT_EQ(IOConnectCallStructMethod(connect, kRGBLookupGetRedLookupTable, nullptr, 0, &table, &size),
              kIOReturnSuccess);
    // The table starts as the identity, in which the last entry, 1023, maps to itself.
    EXPECT_EQ(table.entries[1023], 1023);
    EXPECT_FALSE(box().rgbLookupBypassed());

    // As the user-settings service would, on a machine with nothing under way.
    static_cast<com_velnor_kdt_Quarnheim::RGBLookupController*>(
        fullDriver()->getBoardInterfaces().rgbLookupController)->enableRGBLookup(false);
    RGBLookupUserClientTable red;
    for (uint16_t i = 0; i < 1024; ++i) {
        // A falling ramp with the top four bits set as well. Entry 0 is 0xF3FF, of which the box
        // keeps 0x3FF or 1023; entry 1023 is 0xF000, which becomes 0.
        red.entries[i] = uint16_t(0xF000 | (1023 - i));
    }
    ASSERT_EQ(IOConnectCallStructMethod(connect, kRGBLookupSetRedLookupTable, &red, sizeof(red), nullptr, nullptr),
              kIOReturnSuccess);
    std::vector<uint16_t> expected(1024);
    for (size_t i = 0; i < 1024; ++i) {
        expected[i] = uint16_t(1023 - i);
    }
    EXPECT_EQ(box().rgbLookupTable(LookupColour::Red), expected);
    // Loading a table must not switch the lookup back on.
    EXPECT_TRUE(box().rgbLookupBypassed());
    ASSERT_EQ(IOConnectCallStructMethod(connect, kRGBLookupGetRedLookupTable, nullptr, 0, &table, &size),
              kIOReturnSuccess);
    // The program gets its own 16-bit values back, upper bits included, and not the ten bits the
    // box holds.
    EXPECT_EQ(memcmp(&table, &red, sizeof(red)), 0);
    uint64_t settings[2];
    uint32_t outputs = 2;
    ASSERT_EQ(IOConnectCallScalarMethod(connect, kRGBLookupValidateUserSettings, nullptr, 0, settings, &outputs),
              kIOReturnSuccess);
    // Of the two values only the second is checked; it must be 0 while the lookup is switched off.
    EXPECT_EQ(settings[1], 0u);

    IOKernel::setSystemPower(false);
    // The box loses and regains power between the machine's sleep and its wake, so the tables
    // checked below must come from the driver's own copy. The order matters: the box has to be
    // powered again before the driver wakes.
    box().setPowered(false);
    box().setPowered(true);
    IOKernel::setSystemPower(true);
    EXPECT_EQ(box().rgbLookupTable(LookupColour::Red), expected);
    // Blue was never loaded, so it must come back as the identity, with 700 at entry 700.
    EXPECT_EQ(box().rgbLookupTable(LookupColour::Blue)[700], 700);
    EXPECT_TRUE(box().rgbLookupBypassed());
}

// A calibration's proc amp goes from the program through the RGB-lookup service and the output controller to the
// box's HDMI proc amp; a hue beyond a full circle is taken modulo one, and the lookup switched off shows the
// neutral proc amp until it is switched on again.
TEST_F(ServiceTest, CalibrationProcampReachesTheHdmiOutput)
{
    io_connect_t connect = openService("com_velnor_kdt_RGBLookupDevice");
    auto setProcamp = [&](int64_t hue) {
        // A negative hue travels as an unsigned 64-bit scalar and has to be read as signed again
        // on the other side.
        const uint64_t values[4] = {uint64_t(hue), 5005, 5003, 5000};
        EXPECT_EQ(IOConnectCallScalarMethod(connect, kRGBLookupSetProcamp, values, 4, nullptr, nullptr),
                  kIOReturnSuccess);
        const Emulator::HdmiProcamp procamp = box().outputConnectors().procamp;
        return std::vector<int>{procamp.m1, procamp.m2, procamp.m3, procamp.brightness, procamp.contrast};
    };
    const std::vector<int> quarterTurn = {512, -512, 0, 64, 1024};  // 90 degrees on the 1080-line main picture
    // The hue is in hundredths of a degree: 9000 is 90 degrees, 45000 is 450 less a full circle of
    // 360, and -27000 is -270 plus 360. All three are the same quarter turn.
    EXPECT_EQ(setProcamp(9000), quarterTurn);
    EXPECT_EQ(setProcamp(45000), quarterTurn);
    EXPECT_EQ(setProcamp(-27000), quarterTurn);

    auto* controller = static_cast<com_velnor_kdt_Quarnheim::RGBLookupController*>(
        fullDriver()->getBoardInterfaces().rgbLookupController);
    controller->enableRGBLookup(false);  // as the user-settings service would, on a machine with nothing under way
    EXPECT_EQ(box().outputConnectors().procamp.m1, 0);
    controller->enableRGBLookup(true);
    // The program has not sent its values again, so the calibration must have been kept while the
    // lookup was off.
    EXPECT_EQ(box().outputConnectors().procamp.m1, 512);
}

// The analog outputs carry the main picture's standard from start-up: 1080i 50 on the HD image with component on
// amplifier A and amplifier B off.
TEST_F(ServiceTest, AnalogOutputIsProgrammedForTheMainStandardAtStart)
{
    // The outputs are programmed during start-up, so that work has to be over before the registers
    // are read.
    settle();
    EXPECT_EQ(box().i2cChipRegisters(0x54)[0x01], 0x20);
    EXPECT_EQ(box().i2cChipRegisters(0x58)[0x01], 0xD3);
    EXPECT_EQ(box().i2cChipRegisters(0x5A)[0x01], 0x00);
}

TEST_F(ServiceTest, IoregShowsEachBoxWithItsDriverAndNubs)
{
    struct Case {
        const char* boxes;
        const char* driver;
        int drivers;
        size_t nubs;
    };
    // The second case expects a different driver with only 3 nubs. The third has two boxes, so the
    // search below runs twice over the same text.
    for (const Case& c : {Case{"standard", "com_velnor_kdt_HL40Driver", 1, 10},
                          Case{"safe", "com_velnor_kdt_HL40SafetyDriver", 1, 3},
                          Case{"standard,standard", "com_velnor_kdt_HL40Driver", 2, 10}}) {
        SCOPED_TRACE(c.boxes);
        bootMachine(c.boxes);
        const std::string tree = ioreg();
        size_t at = 0;
        std::set<std::string> identifiers;
        for (int d = 0; d < c.drivers; ++d) {
            // Searches on from the end of the previous box's last nub, so the second round finds
            // the second driver.
            at = tree.find(std::string("<class ") + c.driver + ">", at);
            ASSERT_NE(at, std::string::npos) << tree;
            // The next PCI device marks the end of this box's part of the tree. For the last one
            // the result is npos, which any position found is below, while an identifier that is
            // not found gives npos itself and fails the comparison.
            const size_t end = tree.find("<class IOPCIDevice>", at);
            for (size_t n = 0; n < c.nubs; ++n) {
                at = tree.find("\"VelnorUniqueID\" = \"", at);
                ASSERT_LT(at, end) << tree;
                // Moves to the first character of the value. The next search then starts behind
                // this match and cannot find the same nub twice.
                at += strlen("\"VelnorUniqueID\" = \"");
                identifiers.insert(tree.substr(at, tree.find('"', at) - at));
            }
        }
        // The nubs of one box share an identifier and different boxes have different ones: two
        // standard boxes insert 20 strings, of which 2 remain.
        EXPECT_EQ(identifiers.size(), size_t(c.drivers));
        EXPECT_NE(tree.find("\"VersionOneInfo\" = ("), std::string::npos);
    }
}

TEST_F(ServiceTest, UnpluggedBoxIsMarkedRemovedAndGoesFromTheRegistry)
{
    io_connect_t connect = openService("com_velnor_kdt_HL40HardwareInformationDevice");
    box().setFaults({.removed = true});
    // The call itself still succeeds on a box that no longer answers; only the counter, with all
    // bits set, shows that the box is gone.
    EXPECT_EQ(information(connect).errorCounter, 0xFFFF);
    EXPECT_TRUE(fullDriver()->getDravo()->isDeviceRemoved());

    // Up to here the box only stopped answering. Now its device leaves the bus, and the driver and
    // its services have to be torn down.
    machine().bus().unplug(machine().boxDevice(0));
    const std::string tree = ioreg();
    // This prefix is shared by the driver and its HL40 services, so a single one left behind is
    // enough to fail the check.
    EXPECT_EQ(tree.find("com_velnor_kdt_HL40"), std::string::npos) << tree;
    size_t size = sizeof(HardwareInformationStruct);
    HardwareInformationStruct record;
    // The program still holds its connection after the service has gone, and a call on it must
    // return an error.
    EXPECT_NE(IOConnectCallStructMethod(connect, 0, nullptr, 0, &record, &size), kIOReturnSuccess);
}

}  // namespace
}  // namespace QuarnheimTest
