// The analog output path: the video output controller hands it the output standard, black level and RGB choice;
// the path's thread programs the encoder and the two output amplifiers, so the controller never waits for I2C.
#pragma once

#include <stdint.h>

#include <DriverHelpers/VideoStandards.h>

#include "Adv7321.h"
#include <QuarnheimDriver/HL40UserSettings.h>
#include "PathThread.h"
#include "Ths7353.h"

namespace com_velnor_kdt_Quarnheim {

// What a run of standards puts on the analog outputs: the encoder's format and each amplifier's mode.
struct AnalogVideoOutputMode {
    uint32_t firstStandard;
    uint32_t lastStandard;
    uint32_t (*format)(uint32_t blackLevel);
    uint32_t amplifierA;
    uint32_t amplifierB;
};

class AnalogVideoOutput : public PathThread {
public:
    AnalogVideoOutput();
    ~AnalogVideoOutput() override;

    bool init(Adv7321* encoder, Ths7353* amplifierA, Ths7353* amplifierB);
    // Always wakes the thread, also for the values it has.
    void setMode(com_velnor_kdt_DriverHelpers::VideoStandardEnum standard,
                 com_velnor_kdt_HL40UserSettings::VideoAnalogBlackLevelEnum blackLevel, bool rgb);

    // The row of a standard, or null for one the analog outputs do not carry.
    static const AnalogVideoOutputMode* modeFor(uint32_t standard);

protected:
    void processingThread() override;

private:
    Adv7321* m_encoder;
    Ths7353* m_amplifierA;
    Ths7353* m_amplifierB;
    uint32_t m_standard;
    uint32_t m_blackLevel;
    bool m_rgb;
};

constexpr int kAnalogVideoOutputModeCount = 9;
extern const AnalogVideoOutputMode g_analogVideoOutputModes[kAnalogVideoOutputModeCount];

}  // namespace com_velnor_kdt_Quarnheim
