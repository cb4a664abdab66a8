// The board clock: the FPGA's tick counter published in 100-ns units, and the dispatcher of the clock tick.
#pragma once

#include <atomic>

#include <DriverHelpers/ClockInterface.h>

class IOTimerEventSource;

namespace com_velnor_kdt_Quarnheim {

class Dravo;

// The tick (interrupt context) is the only writer of the counter and the published value; any thread may read
// them. Everything else runs on the board's work loop.
class Clock : public com_velnor_kdt_DriverHelpers::ClockInterface {
public:
    // Units of the published clock per second.
    static constexpr uint64_t kClockScale = 10000000;
    // A burst of resynchronisation requests within this time costs one resynchronisation.
    static constexpr UInt32 kResynchDelayMS = 40;

    Clock();
    ~Clock() override;
    Clock(const Clock&) = delete;
    Clock& operator=(const Clock&) = delete;

    // The timer belongs to the board driver and may be null: every resynchronisation then happens at once.
    void init(Dravo* dravo, IOTimerEventSource* timer);

    uint64_t getClockValue() const override;
    uint64_t getClockScale() const override;
    uint32_t getHardwareClockValue() const override;
    uint32_t getHardwareClocksPerVsync(const com_velnor_kdt_DriverHelpers::VideoStandardEnum& standard) const override;
    // The tick: latches the counter, publishes its time, then runs the registered primary handlers.
    void dispatchPrimaryInterrupt() const override;

    // After a power-up: the counter goes on from where it was.
    virtual void setPowerStateOn();
    void setClockVideoStandard(com_velnor_kdt_DriverHelpers::VideoStandardEnum standard);
    // Loads the counter with the next multiple of 40 above its last value.
    void resynchClock();
    void resynchClockDelayed();
    // What the resynchronisation timer does when it fires: the counter is reloaded and the outputs restarted.
    void resynchClockAndRestartOutputs();
    bool isResynchTimer(const IOTimerEventSource* timer) const { return timer && timer == m_timer; }

private:
    void restartOutputs();

    IOTimerEventSource* m_timer;
    Dravo* m_dravo;
    mutable std::atomic<uint32_t> m_hardwareCounter;
    // One word, so that a reader sees a whole value whenever it reads, with no lock and no retry.
    mutable std::atomic<uint64_t> m_published;
    static_assert(std::atomic<uint64_t>::is_always_lock_free);
    // Written on the work loop, read by the next tick.
    std::atomic<uint32_t> m_tripleTickDuration;
};

extern const uint32_t g_hardwareClocksPerVsync[com_velnor_kdt_DriverHelpers::kNumberOfVideoStandards];
extern const uint32_t g_clockLoadCountLookUp[com_velnor_kdt_DriverHelpers::kNumberOfVideoStandards];
extern const uint32_t g_tripleDuration[com_velnor_kdt_DriverHelpers::kNumberOfVideoStandards];

}  // namespace com_velnor_kdt_Quarnheim
