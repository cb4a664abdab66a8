/*
 * Drives the captioning switches from one table that ties each switch to its property name, driver
 * selector, key in an imported section, and dictionary setter and getter. Loading the stored
 * preferences, importing a section and changing a property all end in setSwitch. It sends the
 * value through sendSetting and hands over the step that updates the page and its dictionary.
 */
#include "CaptioningPage.h"

#include "PreferenceKeys.h"

namespace {

struct SwitchEntry {
    const char* property;
    uint32_t selector;
    const CFStringRef* key;
    void (CPreferenceDictCaptioning::*store)(bool);
    void (CPreferenceDictCaptioning::*read)(bool&);
};

// Row order must follow the Switch enum, since rows are picked by kEntries[which] without a check;
// a row out of place would send one switch's value under another's selector. For instance
// kEnableSdiVanc is 2, so it takes the third row, selector 38.
const SwitchEntry kEntries[CaptioningPage::kSwitches] = {
    {"enableAtCapture", 36, &g_strValueKeyNameEnableAtCapture, &CPreferenceDictCaptioning::setEnableAtCapture,
     &CPreferenceDictCaptioning::getEnableAtCapture},
    {"enableAtPlayback", 37, &g_strValueKeyNameEnableAtPlayback, &CPreferenceDictCaptioning::setEnableAtPlayback,
     &CPreferenceDictCaptioning::getEnableAtPlayback},
    {"enableSdiVanc", 38, &g_strValueKeyNameEnableSdiVanc, &CPreferenceDictCaptioning::setEnableSdiVanc,
     &CPreferenceDictCaptioning::getEnableSdiVanc},
    {"enableSdSdiLine21", 39, &g_strValueKeyNameEnableSdSdiLine21, &CPreferenceDictCaptioning::setEnableSdSdiLine21,
     &CPreferenceDictCaptioning::getEnableSdSdiLine21},
    {"enableSdAnalogLine21", 40, &g_strValueKeyNameEnableSdAnalogLine21,
     &CPreferenceDictCaptioning::setEnableSdAnalogLine21, &CPreferenceDictCaptioning::getEnableSdAnalogLine21},
    {"enableAFDAtCapture", 41, &g_strValueKeyNameEnableAFDAtCapture,
     &CPreferenceDictCaptioning::setEnableAFDAtCapture, &CPreferenceDictCaptioning::getEnableAFDAtCapture},
    {"enableAFDAtPlayback", 42, &g_strValueKeyNameEnableAFDAtPlayback,
     &CPreferenceDictCaptioning::setEnableAFDAtPlayback, &CPreferenceDictCaptioning::getEnableAFDAtPlayback},
};

}  // namespace

const char* CaptioningPage::propertyName(Switch which) { return kEntries[which].property; }

void CaptioningPage::setSwitch(Switch which, bool value)
{
    const SwitchEntry& entry = kEntries[which];
    sendSetting(entry.selector, {value}, entry.property, [&] {
        m_switches[which] = value;
        (m_captioningDict.*entry.store)(value);
    });
}

void CaptioningPage::getDefaultValues()
{
    loadSections({&m_captioningDict});
    // Read in full before setSwitch writes back to the same dictionary; a switch whose getter
    // leaves it untouched counts as off.
    std::array<bool, kSwitches> stored{};
    for (unsigned i = 0; i < kSwitches; ++i)
        (m_captioningDict.*kEntries[i].read)(stored[i]);
    for (unsigned i = 0; i < kSwitches; ++i)
        setSwitch(Switch(i), stored[i]);
}

bool CaptioningPage::setDefaultValues()
{
    return saveSections({&m_captioningDict}, "Error while saving the Captioning preferences to the hard disk.");
}

void CaptioningPage::getDefaultValuesFromDictionary(NSDictionary* section)
{
    for (unsigned i = 0; i < kSwitches; ++i)
        setSwitch(Switch(i), boolIn(section, *kEntries[i].key));
}

const NSPropertyTable* CaptioningPage::propertyTable() const
{
    // Built once, on the first call, and shared by later ones: the accessors take the object as an
    // argument and capture just `which`, not the page.
    static const NSPropertyTable table = [this] {
        NSPropertyTable t(PageObject::propertyTable());
        for (unsigned i = 0; i < kSwitches; ++i) {
            const Switch which = Switch(i);
            t.add(
                kEntries[i].property,
                [which](NSObject* s) -> id { return NSNumber::numberWithBool(static_cast<CaptioningPage*>(s)->isOn(which)); },
                [which](NSObject* s, id value) {
                    // A nil value, or one that is not an NSNumber, turns the switch off.
                    auto* number = dynamic_cast<NSNumber*>(value);
                    static_cast<CaptioningPage*>(s)->setSwitch(which, number && number->boolValue());
                });
        }
        return t;
    }();
    return &table;
}
