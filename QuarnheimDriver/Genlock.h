// The genlock block: the reference the output timing locks to, its standard, delays and flywheel, and the lock
// state, which keeps the board clock on the standard in force and resynchronised.
#pragma once

#include <stdint.h>

#include <DriverHelpers/VideoStandards.h>

#include <QuarnheimDriver/HL40UserSettings.h>

namespace com_velnor_kdt_Quarnheim {

class Clock;
class Dravo;

// Everything but getGenlockStatus runs on the board's work loop (init on the starting thread), so no lock.
class Genlock {
public:
    // The lock state of getGenlockStatus that users see as locked; the others (0, 2, 3, 4) all mean not locked.
    static constexpr uint32_t kStatusLocked = 1;

    Genlock();
    Genlock(const Genlock&) = delete;
    Genlock& operator=(const Genlock&) = delete;

    void init(Dravo* dravo, Clock* clock);

    void setGenlockSource(com_velnor_kdt_HL40UserSettings::GenlockSourceEnum source);
    com_velnor_kdt_HL40UserSettings::GenlockSourceEnum getGenlockSource() const { return m_genlockSource; }
    void setVideoInputSource(com_velnor_kdt_HL40UserSettings::VideoInputSourceEnum source);
    void setOutputVideoStandard(com_velnor_kdt_DriverHelpers::VideoStandardEnum standard);
    void setInputVideoStandard(com_velnor_kdt_DriverHelpers::VideoStandardEnum standard);
    void setGenlockVideoStandard(com_velnor_kdt_DriverHelpers::VideoStandardEnum standard);
    // The reference standard the user chose.
    com_velnor_kdt_DriverHelpers::VideoStandardEnum getGenlockVideoStandard() const { return m_genlockVideoStandard; }
    // Delays count only while their standard is the external reference's.
    void setGenlockHDelay(com_velnor_kdt_DriverHelpers::VideoStandardEnum standard, int64_t delay);
    void setGenlockVDelay(com_velnor_kdt_DriverHelpers::VideoStandardEnum standard, int64_t delay);
    void setMaxRecoveryTime(uint16_t seconds);
    void setMaxUnlockedTime(uint16_t seconds);
    void enableFlywheel(bool enable);

    // Any thread: one register read.
    uint32_t getGenlockStatus() const;
    // Any thread: locked to a reference that is there; the flywheel bridging a lost one does not count.
    bool isLockedToPresentReference() const;
    // Status bit 16, on the work loop: resynchronises the clock when lock is lost and when it comes back.
    void interruptOccurred();
    uint16_t getPixelDelay(com_velnor_kdt_DriverHelpers::VideoStandardEnum standard) const;

private:
    com_velnor_kdt_DriverHelpers::VideoStandardEnum getCurrentResolution() const;
    void acknowledge();
    void setGenlockSourceRegister();
    void setResolutionRegisters(com_velnor_kdt_DriverHelpers::VideoStandardEnum standard);
    void setPreloadRegister();
    void setFlywheelRegister();
    void setGenlockDelay(int64_t* delays, com_velnor_kdt_DriverHelpers::VideoStandardEnum standard, int64_t delay);

    Dravo* m_dravo;
    Clock* m_clock;
    com_velnor_kdt_DriverHelpers::VideoStandardEnum m_genlockVideoStandard;
    com_velnor_kdt_DriverHelpers::VideoStandardEnum m_inputVideoStandard;
    com_velnor_kdt_DriverHelpers::VideoStandardEnum m_outputVideoStandard;
    com_velnor_kdt_HL40UserSettings::GenlockSourceEnum m_genlockSource;
    com_velnor_kdt_HL40UserSettings::VideoInputSourceEnum m_videoInputSource;
    bool m_resynchAtLock;
    bool m_lossHandled;
    uint16_t m_maxRecoveryTime;
    uint16_t m_maxUnlockedTime;
    bool m_flywheelEnabled;
    int64_t m_hDelays[com_velnor_kdt_DriverHelpers::kNumberOfVideoStandards];
    int64_t m_vDelays[com_velnor_kdt_DriverHelpers::kNumberOfVideoStandards];
};

// 65535 marks a standard the genlock block does not support.
extern const uint32_t g_vPreloadLookupBlackBurst[com_velnor_kdt_DriverHelpers::kNumberOfVideoStandards];
extern const uint32_t g_hPreloadLookupBlackBurst[com_velnor_kdt_DriverHelpers::kNumberOfVideoStandards];
extern const uint32_t g_genctlStdLookup[com_velnor_kdt_DriverHelpers::kNumberOfVideoStandards];

}  // namespace com_velnor_kdt_Quarnheim
