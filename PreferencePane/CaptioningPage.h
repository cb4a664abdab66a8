// The captioning tab: seven switches for closed captions and active format description ("captioning").
#pragma once

#include "PageObject.h"

#include "PreferenceDictCaptioning.h"

#include <array>

class CaptioningPage : public PageObject {
public:
    // The switches in the order they are loaded and applied.
    enum Switch : unsigned {
        kEnableAtCapture,
        kEnableAtPlayback,
        kEnableSdiVanc,
        kEnableSdSdiLine21,
        kEnableSdAnalogLine21,
        kEnableAFDAtCapture,
        kEnableAFDAtPlayback,
        kSwitches
    };
    static const char* propertyName(Switch which);

    void getDefaultValues() override;
    bool setDefaultValues() override;
    void getDefaultValuesFromDictionary(NSDictionary* section);

    bool isOn(Switch which) const { return m_switches[which]; }
    void setSwitch(Switch which, bool value);

    const NSPropertyTable* propertyTable() const override;

private:
    CPreferenceDictCaptioning m_captioningDict;
    std::array<bool, kSwitches> m_switches{};
};
