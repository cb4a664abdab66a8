// Tests of power management with two states that the test drives.
#include "KernelFixture.h"
#include "TestDrivers.h"

#include <IOKit/IOCatalogue.h>

#include <cstring>

namespace {

// Publishes nubs, lets drivers with two power states match them, then changes power and checks the
// order in which the drivers were told. Personalities are added before the nub is published, and
// driverOn waits for matching to settle before it hands back the driver. The evidence is the
// static TestJournal, so it is cleared after setup; otherwise probe and start entries would
// precede the power ones.
class Power : public KernelTest {
protected:
    // A personality of a driver with two power states; the subclass nub's bids higher than the nub's, which
    // also matches it.
    static void addPowerDriver(const char* providerClass, const char* name, bool ackLater = false)
    {
        // The name's length sets the bid: "TestNub" gives 10 + 7 = 17 and "TestSubNub" gives 10 +
        // 10 = 20, so "function" beats "board" on a TestSubNub.
        OSDictionary* personality = IOPersonalityCreate("TestDriver", providerClass, 10 + int(std::strlen(providerClass)));
        OSString* testName = OSString::withCString(name);
        personality->setObject("TestName", testName);
        personality->setObject("TestPower", kOSBooleanTrue);
        if (ackLater)
            personality->setObject("TestAckLater", kOSBooleanTrue);
        OSArray* list = OSArray::withCapacity(1);
        list->setObject(personality);
        gIOCatalogue->addDrivers(list);
        list->release();
        personality->release();
        testName->release();
    }

    static TestDriver* driverOn(IOService* provider)
    {
        IOKernel::waitQuiet();
        // Null when the nub has no client or its client is not a TestDriver, hence the ASSERT_NE
        // after the calls.
        return OSDynamicCast(TestDriver, provider->getClient());
    }
};

TEST_F(Power, SystemPowerGoesDownClientsFirstAndUpProvidersFirst)
{
    addPowerDriver("TestNub", "board");
    addPowerDriver("TestSubNub", "function");
    TestDriver* board = driverOn(publishNub(IOKernel::resources(), "board nub"));
    ASSERT_NE(board, nullptr);
    TestDriver* function = driverOn(publishNub<TestSubNub>(board, "function nub"));
    ASSERT_NE(function, nullptr);
    EXPECT_EQ(board->getPowerState(), 1u);  // started drivers are on
    TestJournal::clear();

    IOKernel::setSystemPower(false);
    EXPECT_EQ(TestJournal::entries(), (std::vector<std::string>{"power 0 function", "power 0 board"}));
    EXPECT_EQ(board->getPowerState(), 0u);
    TestJournal::clear();
    IOKernel::setSystemPower(true);
    EXPECT_EQ(TestJournal::entries(), (std::vector<std::string>{"power 1 board", "power 1 function"}));
    EXPECT_EQ(function->getPowerState(), 1u);
}

TEST_F(Power, DriverChangesItsOwnStateAndBadOrdinalsAreRefused)
{
    addPowerDriver("TestNub", "driver");
    TestNub* nub = publishNub(IOKernel::resources(), "nub");
    TestDriver* driver = driverOn(nub);
    ASSERT_NE(driver, nullptr);
    TestJournal::clear();
    EXPECT_EQ(driver->changePowerStateTo(0), IOPMNoErr);
    // The accepted request may still be in progress, so the journal is read after the kernel
    // settles.
    IOKernel::waitQuiet();
    EXPECT_EQ(TestJournal::entries(), (std::vector<std::string>{"power 0 driver"}));
    // Two states are registered, so the valid ordinals are 0 and 1.
    EXPECT_EQ(driver->changePowerStateTo(2), kIOReturnBadArgument);
    EXPECT_EQ(nub->changePowerStateTo(0), kIOReturnNotReady);  // never registered
}

TEST_F(Power, MissingAcknowledgementIsLoggedAndTheChangeCompletes)
{
    addPowerDriver("TestNub", "slow", true);
    TestDriver* driver = driverOn(publishNub(IOKernel::resources(), "nub"));
    ASSERT_NE(driver, nullptr);
    Machine::Time t0 = clock.now();
    IOKernel::setSystemPower(false);
    EXPECT_TRUE(log.contains("setPowerState(0) was not acknowledged in time"));
    EXPECT_EQ(driver->getPowerState(), 0u);
    // The driver answers with 5000 microseconds, so the kernel waits exactly 5 ms before giving
    // up.
    EXPECT_EQ(clock.now(), t0 + 5 * Machine::kNanosPerMilli);
}

}  // namespace
