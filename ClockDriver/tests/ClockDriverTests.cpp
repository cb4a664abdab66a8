// The clock driver on the emulated box, read from user space as a program reads it.
#include <IOKit/IOKitLib.h>
#include <IOKitLib/Embedded.h>

#include <Hl40Testing/MachineTest.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// Runs the clock service on an emulated box and reads it through the IOKit user calls. SetUp lets
// machine time pass, finds the service and opens a connection; the tests read by selector number,
// 0 for the time and 1 for the scale; TearDown closes the connection before the base class takes
// the machine down.
class ClockDriverTest : public Hl40Testing::MachineTest {
protected:
    std::string boxes() const override { return "standard"; }

    void SetUp() override
    {
        MachineTest::SetUp();
        clock.advance(2 * Machine::kNanosPerSecond);
        io_iterator_t iterator = IO_OBJECT_NULL;
        ASSERT_EQ(IOServiceGetMatchingServices(kIOMasterPortDefault, IOServiceMatching("com_velnor_kdt_ClockDriver"),
                                               &iterator),
                  kIOReturnSuccess);
        m_service = IOIteratorNext(iterator);
        IOObjectRelease(iterator);
        ASSERT_NE(m_service, IO_OBJECT_NULL);
        ASSERT_EQ(IOServiceOpen(m_service, mach_task_self(), 0, &m_connect), kIOReturnSuccess);
    }
    void TearDown() override
    {
        // A failed assertion leaves SetUp early but TearDown still runs, so either handle may
        // still be null.
        if (m_connect) {
            IOServiceClose(m_connect);
            IOObjectRelease(m_connect);
        }
        if (m_service)
            IOObjectRelease(m_service);
        MachineTest::TearDown();
    }

    IOReturn read(uint32_t selector, uint64_t& value)
    {
        // The count goes in as the room in the output array and must match the single output in
        // the dispatch table.
        uint32_t count = 1;
        return IOConnectCallScalarMethod(m_connect, selector, nullptr, 0, &value, &count);
    }
    uint64_t read(uint32_t selector)
    {
        uint64_t value = 0;
        EXPECT_EQ(read(selector, value), kIOReturnSuccess);
        return value;
    }

    io_service_t m_service = IO_OBJECT_NULL;
    io_connect_t m_connect = IO_OBJECT_NULL;
};

TEST_F(ClockDriverTest, CarriesTheBoxIdentity)
{
    for (const char* key : {"VelnorProductName", "VelnorSoftwareVersion", "VelnorUniqueID"}) {
        CFStringRef name = CFStringCreateWithCString(kCFAllocatorDefault, key, kCFStringEncodingUTF8);
        CFTypeRef value = IORegistryEntryCreateCFProperty(m_service, name, kCFAllocatorDefault, 0);
        // The null test comes first because CFGetTypeID must not be given a null reference.
        EXPECT_TRUE(value && CFGetTypeID(value) == CFStringGetTypeID()) << key;
        if (value)
            CFRelease(value);
        CFRelease(name);
    }
}

TEST_F(ClockDriverTest, TheValueHoldsWithinATickAndAdvancesAtTheNext)
{
    // Idle between two calls, the machine would otherwise jump to its next timer, which may lie past a tick.
    clock.setAutoAdvance(false);
    EXPECT_EQ(read(1), 10000000u);
    uint64_t first = read(0);
    // With automatic advance off no tick can fall between the two reads, so they must be equal.
    EXPECT_EQ(read(0), first);
    // A second of machine time holds at least one tick of any standard.
    clock.advance(Machine::kNanosPerSecond);
    uint64_t later = read(0);
    EXPECT_GT(later, first);
    // The scale is 10000000 units per second and the value moves only at ticks, so the difference
    // may miss a full second by part of a tick. The margin is 10000000 / 50 = 200000 units, or 20
    // ms, which accepts 9800000 to 10200000.
    EXPECT_NEAR(double(later - first), 10000000.0, 10000000.0 / 50);
}

TEST_F(ClockDriverTest, RefusesOtherSelectorsAndCounts)
{
    uint64_t value = 0;
    // Selector 2 equals kNumberOfMethods, the first number past the table.
    EXPECT_NE(read(2, value), kIOReturnSuccess);
    uint64_t two[2] = {};
    uint32_t count = 2;
    uint64_t input = 1;
    // One input and two outputs are offered where the table row allows none and one.
    EXPECT_EQ(IOConnectCallScalarMethod(m_connect, 0, &input, 1, two, &count), kIOReturnBadArgument);
    // A correct read afterwards shows that the refused calls left the connection usable.
    EXPECT_EQ(read(1), 10000000u);
}

}  // namespace
