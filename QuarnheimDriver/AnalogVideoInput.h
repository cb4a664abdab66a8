// The analog input path: the video input controller and power management store settings; the path's thread
// programs the decoder and the input amplifier with what changed since its last pass.
#pragma once

#include <DriverHelpers/VideoStandards.h>

#include "Adv7403.h"
#include <QuarnheimDriver/HL40UserSettings.h>
#include "PathThread.h"
#include "Ths7353.h"

namespace com_velnor_kdt_Quarnheim {

class AnalogVideoInput : public PathThread {
public:
    AnalogVideoInput();
    ~AnalogVideoInput() override;

    bool init(Adv7403* decoder, Ths7353* amplifier);

    void setHue(uint16_t value);
    void setBrigthness(uint16_t value);
    void setSaturation(uint16_t value);
    void setContrast(uint16_t value);
    void setBlackLevel(com_velnor_kdt_HL40UserSettings::VideoAnalogBlackLevelEnum level);
    void setVideoStandard(com_velnor_kdt_DriverHelpers::VideoStandardEnum standard);
    void setInputSource(com_velnor_kdt_HL40UserSettings::VideoInputSourceEnum source);
    void enableInputs(bool enable);
    void setPowerState(bool on);

    // The input amplifier's mode for a source and standard.
    static uint32_t amplifierMode(uint32_t source, uint32_t standard);

protected:
    void processingThread() override;
    bool isPaused() const override { return !m_powered; }

private:
    struct Settings {
        bool inputsEnabled;
        uint16_t hue;
        uint16_t brightness;
        uint16_t saturation;
        uint16_t contrast;
        uint32_t blackLevel;
        uint32_t standard;
        uint32_t source;
    };

    template <class Field, class Value>
    void requestSetting(Field Settings::*field, Value value);
    void apply(const Settings& wanted, Settings& applied);

    Adv7403* m_decoder;
    Ths7353* m_amplifier;
    Settings m_requested;
    bool m_powered;
};

}  // namespace com_velnor_kdt_Quarnheim
