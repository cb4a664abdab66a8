// Test support for the board's clock, genlock and shared resources on the emulated machine: the objects as the
// nubs hand them out, work on the board's work loop, and time that moves only while the test sleeps.
#pragma once

#include <functional>
#include <optional>

#include <DriverHelpers/ClockInterface.h>

#include "DriverFixture.h"
#include "Genlock.h"

namespace QuarnheimTest {

class BoardServicesTest : public DriverTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Time moves only while the test sleeps, so what it observes happened exactly that long after its last act.
    void sleepMS(uint64_t milliseconds);
    // Runs `work` on the board's work loop, where the settings selectors and the controllers call the genlock.
    void onWorkLoop(const std::function<void()>& work, size_t index = 0);

    // The clock as the clock nub hands it out.
    com_velnor_kdt_DriverHelpers::ClockInterface* boardClock(size_t index = 0);
    com_velnor_kdt_Quarnheim::Genlock& genlock(size_t index = 0);
    // The value the counter was last loaded with (register 111).
    uint32_t counterLoad(size_t index = 0) { return box(index).peekRegister(111); }

private:
    // Counts the test thread as a machine thread from the end of SetUp to the start of TearDown.
    std::optional<Machine::Clock::ThreadScope> m_testThread;
};

}  // namespace QuarnheimTest
