/*
 * Keeps black level, super-white and super-black the same on outputs and inputs by sending each
 * value under two driver selectors. The three setters share one path: sendPair, then the published
 * property, then the dictionary, then setDefaultValues to save it. Stored preferences and imported
 * sections reach those setters through apply, so loading also sends and saves.
 */
#include "GeneralPage.h"

#include "PageProperty.h"
#include "PreferenceKeys.h"

using namespace com_velnor_kdt_HL40UserSettings;

namespace {

enum Selector : uint32_t {
    kBlackLevelOut = 9,
    kSuperWhiteOut = 14,
    kSuperBlackOut = 15,
    kBlackLevelIn = 20,
    kSuperWhiteIn = 21,
    kSuperBlackIn = 22,
};

}  // namespace

bool GeneralPage::sendPair(uint32_t output, uint32_t input, long long value)
{
    // Both results are taken before they are tested: with the calls inside the &&, a refused
    // output would keep the input from being sent.
    const bool outputSent = send(output, {value});
    const bool inputSent = send(input, {value});
    if (outputSent && inputSent)
        return true;
    NSLog("Error while sending preference setting %d and %d to the driver.", int(output), int(input));
    return false;
}

void GeneralPage::setAllowSuperWhite(bool value)
{
    // Refused by either side, the value reaches neither the property nor the dictionary nor the
    // disk.
    if (!sendPair(kSuperWhiteOut, kSuperWhiteIn, value))
        return;
    changeProperty("allowSuperWhite", [&] { m_allowSuperWhite = value; });
    m_videoGeneralDict.setAllowSuperWhite(value);
    setDefaultValues();
}

void GeneralPage::setAllowSuperBlack(bool value)
{
    if (!sendPair(kSuperBlackOut, kSuperBlackIn, value))
        return;
    changeProperty("allowSuperBlack", [&] { m_allowSuperBlack = value; });
    m_videoGeneralDict.setAllowSuperBlack(value);
    setDefaultValues();
}

// A black level of 1, for instance, goes out as 1 under selector 9 and again under 20; the page
// keeps it as a plain number and casts it to the enum for the dictionary.
void GeneralPage::setBlackLevel(unsigned value)
{
    if (!sendPair(kBlackLevelOut, kBlackLevelIn, value))
        return;
    changeProperty("blackLevel", [&] { m_blackLevel = value; });
    m_videoGeneralDict.setBlackLevel(VideoAnalogBlackLevelEnum(value));
    setDefaultValues();
}

void GeneralPage::apply(bool superWhite, bool superBlack, unsigned blackLevel)
{
    setAllowSuperWhite(superWhite);
    setAllowSuperBlack(superBlack);
    setBlackLevel(blackLevel);
}

void GeneralPage::getDefaultValues()
{
    loadSections({&m_videoGeneralDict});
    // Both count as allowed if the getters leave them untouched, unlike the members, which start
    // as false.
    bool superWhite = true, superBlack = true;
    m_videoGeneralDict.getAllowSuperWhite(superWhite);
    m_videoGeneralDict.getAllowSuperBlack(superBlack);
    VideoAnalogBlackLevelEnum blackLevel;
    m_videoGeneralDict.getBlackLevel(blackLevel);
    apply(superWhite, superBlack, blackLevel);
}

bool GeneralPage::setDefaultValues()
{
    return saveSections({&m_videoGeneralDict}, "Error while saving the General preferences to the hard disk.");
}

void GeneralPage::getDefaultValuesFromDictionary(NSDictionary* section)
{
    apply(boolIn(section, g_strValueKeyNameAllowSuperWhite), boolIn(section, g_strValueKeyNameAllowSuperBlack),
          unsigned(integerIn(section, g_strValueKeyNameAnalogBlackLevel)));
}

const NSPropertyTable* GeneralPage::propertyTable() const
{
    using P = GeneralPage;
    static const NSPropertyTable table = [this] {
        NSPropertyTable t(PageObject::propertyTable());
        PageProperty::add(t, "allowSuperWhite", &P::allowSuperWhite, &P::setAllowSuperWhite);
        PageProperty::add(t, "allowSuperBlack", &P::allowSuperBlack, &P::setAllowSuperBlack);
        PageProperty::add(t, "blackLevel", &P::blackLevel, &P::setBlackLevel);
        return t;
    }();
    return &table;
}
