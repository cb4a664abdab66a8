// The audio output tab: which channel pair each analog, AES/EBU, SDI and HDMI output pair carries, whether that
// routing is in force ("redirection"), the XLR level and the active HDMI channels ("audio_output").
#pragma once

#include "PageObject.h"

#include "PreferenceDictAudioOutput.h"

#include <array>

class AudioOutputPage : public PageObject {
public:
    void getDefaultValues() override;
    bool setDefaultValues() override;
    void getDefaultValuesFromDictionary(NSDictionary* section);

    // Pairs by place: analog 0-3, AES/EBU 0-1, SDI 0-7 (the first four also on HDMI).
    unsigned analogPair(unsigned place) const { return m_analog[place]; }
    void setAnalogPair(unsigned place, unsigned value);
    unsigned aesEbuPair(unsigned place) const { return m_aesEbu[place]; }
    void setAesEbuPair(unsigned place, unsigned value);
    unsigned sdiPair(unsigned place) const { return m_sdi[place]; }
    // Places 0-3: SDI and HDMI together; 4-7: SDI alone.
    void setSdiPair(unsigned place, unsigned value);
    bool enableRedirection() const { return m_enableRedirection; }
    void setEnableRedirection(bool value);
    bool enableXLRLevelAdjustement() const { return m_enableXLRLevelAdjustement; }
    void setEnableXLRLevelAdjustement(bool value);
    unsigned numberOfActiveHDMIChannels() const { return m_numberOfActiveHDMIChannels; }
    void setNumberOfActiveHDMIChannels(unsigned value);

    const NSPropertyTable* propertyTable() const override;

private:
    struct Stored;
    void apply(const Stored& stored);
    bool sendPairs(uint32_t selector, const unsigned* pairs, size_t count) const;
    void storeRouting();

    CPreferenceDictAudioOutput m_audioOutputDict;
    std::array<unsigned, 4> m_analog{0, 1, 2, 3};
    std::array<unsigned, 2> m_aesEbu{0, 1};
    std::array<unsigned, 8> m_sdi{0, 1, 2, 3, 4, 5, 6, 7};
    bool m_enableRedirection = false;
    bool m_enableXLRLevelAdjustement = false;
    unsigned m_numberOfActiveHDMIChannels = 0;
};
