// The general tab: analog black level and whether super-white and super-black levels pass, each applied to the
// outputs and the inputs at once ("general").
#pragma once

#include "PageObject.h"

#include "PreferenceDictGeneral.h"

class GeneralPage : public PageObject {
public:
    void getDefaultValues() override;
    bool setDefaultValues() override;
    void getDefaultValuesFromDictionary(NSDictionary* section);

    bool allowSuperWhite() const { return m_allowSuperWhite; }
    void setAllowSuperWhite(bool value);
    bool allowSuperBlack() const { return m_allowSuperBlack; }
    void setAllowSuperBlack(bool value);
    unsigned blackLevel() const { return m_blackLevel; }
    void setBlackLevel(unsigned value);

    const NSPropertyTable* propertyTable() const override;

private:
    // Sends the output selector, then the input one (both always); stores only when both were accepted.
    bool sendPair(uint32_t output, uint32_t input, long long value);
    void apply(bool superWhite, bool superBlack, unsigned blackLevel);

    CPreferenceDictGeneral m_videoGeneralDict;
    bool m_allowSuperWhite = false;
    bool m_allowSuperBlack = false;
    unsigned m_blackLevel = 0;
};
