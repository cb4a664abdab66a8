// The board clock: the FPGA's tick counter published in 100-ns units, and the dispatcher of the clock tick.
#include "Clock.h"

#include <IOKit/IOTimerEventSource.h>

#include "Dravo.h"
#include "StandardTableRow.h"

using namespace com_velnor_kdt_ChipLibrary;
using com_velnor_kdt_DriverHelpers::VideoStandardEnum;

namespace com_velnor_kdt_Quarnheim {

namespace {

constexpr UInt32 kLoadStrobe = 0x1;
constexpr uint32_t kResynchStep = 40;
constexpr UInt32 kSecondaryReadControlStopBits = (1u << 31) | (1u << 29);
constexpr UInt32 kSecondaryReadEnableBit = 0x1;

}  // namespace

Clock::Clock()
    : m_timer(nullptr), m_dravo(nullptr), m_hardwareCounter(0), m_published(0), m_tripleTickDuration(0)
{
}

Clock::~Clock()
{
    m_timer = nullptr;
    m_dravo = nullptr;
}

void Clock::init(Dravo* dravo, IOTimerEventSource* timer)
{
    m_dravo = dravo;
    m_timer = timer;
    m_hardwareCounter.store(0);
    m_dravo->write(kDravoClockCounterLoadValue, 0);
    m_published.store(0);
    m_dravo->write(kDravoClockCounterLoadStrobe, kLoadStrobe);
}

uint64_t Clock::getClockValue() const
{
    return m_published.load();
}

uint64_t Clock::getClockScale() const
{
    return kClockScale;
}

uint32_t Clock::getHardwareClockValue() const
{
    return m_hardwareCounter.load();
}

uint32_t Clock::getHardwareClocksPerVsync(const VideoStandardEnum& standard) const
{
    return g_hardwareClocksPerVsync[standardTableRow(standard)];
}

// Interrupt context: one register read, no lock. A removed board reads all ones, and that counter is published.
void Clock::dispatchPrimaryInterrupt() const
{
    UInt32 counter = 0;
    m_dravo->read(kDravoClockTickCounter, &counter);
    m_hardwareCounter.store(counter);
    // The counter's time taken up to the next whole 100-ns unit.
    m_published.store((static_cast<uint64_t>(m_tripleTickDuration.load()) * counter + 2) / 3);
    InterruptDispatcher::dispatchPrimaryInterrupt();
}

// The board's counter restarted with its power; loading the last value keeps the clock from going back.
void Clock::setPowerStateOn()
{
    m_dravo->write(kDravoClockCounterLoadValue, m_hardwareCounter.load());
    m_dravo->write(kDravoClockCounterLoadStrobe, kLoadStrobe);
    resynchClockDelayed();
}

// The counter is not reset: the published clock jumps to counter x new duration at the next tick.
void Clock::setClockVideoStandard(VideoStandardEnum standard)
{
    const VideoStandardEnum row = standardTableRow(standard);
    m_dravo->write(kDravoClockTickPeriod, g_clockLoadCountLookUp[row]);
    m_tripleTickDuration.store(g_tripleDuration[row]);
    resynchClockDelayed();
}

// 40 is a multiple of every ticks-per-vertical-sync value, so the counter lands on a vertical sync of any standard.
void Clock::resynchClock()
{
    const uint32_t counter = m_hardwareCounter.load();
    m_dravo->write(kDravoClockCounterLoadValue, (counter / kResynchStep) * kResynchStep + kResynchStep);
    m_dravo->write(kDravoClockCounterLoadStrobe, kLoadStrobe);
}

void Clock::resynchClockDelayed()
{
    if (m_timer) {
        m_timer->setTimeoutMS(kResynchDelayMS);
    } else {
        resynchClockAndRestartOutputs();
    }
}

void Clock::resynchClockAndRestartOutputs()
{
    resynchClock();
    restartOutputs();
}

// The secondary read engine starts again in step with the new counter.
void Clock::restartOutputs()
{
    UInt32 control = 0;
    if (m_dravo->read(kDravoSecondaryReadControl, &control)) {
        m_dravo->write(kDravoSecondaryReadControl, control & ~kSecondaryReadControlStopBits);
    }
    UInt32 enable = 0;
    if (m_dravo->read(kDravoSecondaryReadEnable, &enable)) {
        m_dravo->write(kDravoSecondaryReadEnable, enable & ~kSecondaryReadEnableBit);
        m_dravo->write(kDravoSecondaryReadEnable, enable | kSecondaryReadEnableBit);
    }
}

}  // namespace com_velnor_kdt_Quarnheim
