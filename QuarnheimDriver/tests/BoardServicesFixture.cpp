// Test support for the board's clock, genlock and shared resources on the emulated machine.
#include "BoardServicesFixture.h"

#include <IOKit/IOCommandGate.h>

#include <DriverHelpers/ClockDevice.h>

namespace QuarnheimTest {

void BoardServicesTest::SetUp()
{
    DriverTest::SetUp();
    // The input paths program their chips at start-up; the tests begin once they are done.
    settle();
    m_testThread.emplace();
    // Shortly after start-up the clock is resynchronised (its counter loaded with 40 or more): the tests begin
    // once that is past, so that every load they see is one they caused.
    for (int waited = 0; waited < 1000 && counterLoad() == 0; ++waited) {
        sleepMS(1);
    }
    ASSERT_NE(counterLoad(), 0u);
}

void BoardServicesTest::TearDown()
{
    m_testThread.reset();
    DriverTest::TearDown();
}

void BoardServicesTest::sleepMS(uint64_t milliseconds)
{
    Machine::sleepFor(milliseconds * Machine::kNanosPerMilli);
}

void BoardServicesTest::onWorkLoop(const std::function<void()>& work, size_t index)
{
    IOService* driver = fullDriver(index);
    ASSERT_NE(driver, nullptr);
    IOCommandGate* gate = IOCommandGate::commandGate(driver);
    ASSERT_EQ(driver->getWorkLoop()->addEventSource(gate), kIOReturnSuccess);
    gate->runInGate(work);
    driver->getWorkLoop()->removeEventSource(gate);
    gate->release();
}

com_velnor_kdt_DriverHelpers::ClockInterface* BoardServicesTest::boardClock(size_t index)
{
    auto* device = OSDynamicCast(com_velnor_kdt_ClockDevice, nub("com_velnor_kdt_HL40ClockDevice", index));
    return device ? device->getClockInterfacePointer() : nullptr;
}

com_velnor_kdt_Quarnheim::Genlock& BoardServicesTest::genlock(size_t index)
{
    return *fullDriver(index)->getGenlock();
}

}  // namespace QuarnheimTest
