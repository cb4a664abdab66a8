/*
 * Keeps the audio output settings in step between the page's members, the driver and the saved
 * preference section. A pair setter sends the whole table to the driver first and changes the
 * members, the section and the disk only if that succeeds, while the redirection switch changes
 * its member first and then sends. Both ways of loading collect their values in a Stored and run
 * them through the same setters, so loading also updates the driver. The property table offers
 * those setters by name.
 */
#include "AudioOutputPage.h"

#include "PageProperty.h"
#include "PreferenceKeys.h"

#include <string>

using namespace com_velnor_kdt_HL40UserSettings;

namespace {

// These numbers select the setting in calls to the driver, so they have to stay in agreement with
// it.
enum Selector : uint32_t {
    kAesEbu = 27,
    kAnalog = 28,
    kSdi = 29,
    kHdmi = 30,
    kHdmiChannels = 31,
    kXlrLevel = 32,
};

// The straight tables are sent while redirection is off: place i carries pair i.
const unsigned kAnalogStraight[] = {0, 1, 2, 3};
// Places 0 and 1 both carry pair 0 here, the same rule the loading functions apply when getIsQE()
// is true.
const unsigned kAnalogQE[] = {0, 0, 2, 3};
const unsigned kAesEbuStraight[] = {0, 1};
const unsigned kSdiStraight[] = {0, 1, 2, 3, 4, 5, 6, 7};
const unsigned kHdmiStraight[] = {0, 1, 2, 3};

// The index in each key array is the place of the pair, so the order of the keys matters.
const CFStringRef kAnalogKeys[] = {g_strValueKeyNameAnalogRouting1, g_strValueKeyNameAnalogRouting2,
                                   g_strValueKeyNameAnalogRouting3, g_strValueKeyNameAnalogRouting4};
const CFStringRef kAesEbuKeys[] = {g_strValueKeyNameAesEbuRouting1, g_strValueKeyNameAesEbuRouting2};
const CFStringRef kSdiKeys[] = {g_strValueKeyNameSdiRouting1, g_strValueKeyNameSdiRouting2,
                                g_strValueKeyNameSdiRouting3, g_strValueKeyNameSdiRouting4,
                                g_strValueKeyNameSdiRouting5, g_strValueKeyNameSdiRouting6,
                                g_strValueKeyNameSdiRouting7, g_strValueKeyNameSdiRouting8};

// Places count from 0 and property names from 1: "sdiPair" with place 4 gives "sdiPair5".
std::string propertyName(const char* prefix, unsigned place) { return prefix + std::to_string(place + 1); }

AudioPairSelectorEnum pair(unsigned value) { return AudioPairSelectorEnum(value); }

}  // namespace

// A section's values in the order loading applies them.
struct AudioOutputPage::Stored {
    std::array<unsigned, 4> analog{};
    bool xlr = false;
    std::array<unsigned, 2> aesEbu{};
    std::array<unsigned, 8> sdi{};
    bool redirection = false;
    unsigned hdmiChannels = 0;
};

// Widens the pairs to the 64-bit values the call takes. The buffer has 8 entries, so count must
// not exceed 8; a result of 0 from the call means success.
bool AudioOutputPage::sendPairs(uint32_t selector, const unsigned* pairs, size_t count) const
{
    long long values[8] = {};
    for (size_t i = 0; i < count; ++i)
        values[i] = pairs[i];
    return sendScalarArray(values, uint32_t(count), selector) == 0;
}

void AudioOutputPage::storeRouting()
{
    m_audioOutputDict.setAnalogRouting(pair(m_analog[0]), pair(m_analog[1]), pair(m_analog[2]), pair(m_analog[3]));
    m_audioOutputDict.setAesEbuRouting(pair(m_aesEbu[0]), pair(m_aesEbu[1]));
    m_audioOutputDict.setSDIRouting(pair(m_sdi[0]), pair(m_sdi[1]), pair(m_sdi[2]), pair(m_sdi[3]), pair(m_sdi[4]),
                                    pair(m_sdi[5]), pair(m_sdi[6]), pair(m_sdi[7]));
    // HDMI has no members of its own: it follows the first four SDI pairs.
    m_audioOutputDict.setHDMIRouting(pair(m_sdi[0]), pair(m_sdi[1]), pair(m_sdi[2]), pair(m_sdi[3]));
}

// Changes a copy, because the driver takes all four pairs at once and a refusal must leave the
// member, the section and the disk as they were. The place must be below 4, as the array access
// does not check it.
void AudioOutputPage::setAnalogPair(unsigned place, unsigned value)
{
    std::array<unsigned, 4> pairs = m_analog;
    pairs[place] = value;
    if (!sendPairs(kAnalog, pairs.data(), pairs.size())) {
        NSLog("Error while sending preference setting %d to the driver.", int(kAnalog));
        return;
    }
    changeProperty(propertyName("analogPair", place).c_str(), [&] { m_analog = pairs; });
    storeRouting();
    setDefaultValues();
}

void AudioOutputPage::setAesEbuPair(unsigned place, unsigned value)
{
    std::array<unsigned, 2> pairs = m_aesEbu;
    pairs[place] = value;
    if (!sendPairs(kAesEbu, pairs.data(), pairs.size())) {
        NSLog("Error while sending preference setting %d to the driver.", int(kAesEbu));
        return;
    }
    changeProperty(propertyName("aesEbuPair", place).c_str(), [&] { m_aesEbu = pairs; });
    storeRouting();
    setDefaultValues();
}

void AudioOutputPage::setSdiPair(unsigned place, unsigned value)
{
    std::array<unsigned, 8> pairs = m_sdi;
    pairs[place] = value;
    // Places 0 to 3 feed SDI and HDMI together, so a change at place 2 sends both tables, while
    // one at place 5 sends SDI alone.
    const bool withHdmi = place < 4;
    const bool sdiSent = sendPairs(kSdi, pairs.data(), pairs.size());
    const bool hdmiSent = !withHdmi || sendPairs(kHdmi, pairs.data(), 4);
    if (!sdiSent || !hdmiSent) {
        if (withHdmi)
            NSLog("Error while sending preference settings %d, %d to the driver.", int(kSdi), int(kHdmi));
        else
            NSLog("Error while sending preference settings %d to the driver.", int(kSdi));
        return;
    }
    // The name has to match the one propertyTable registers: place 2 is "sdiHdmiPair3" and place 6
    // is "sdiPair7".
    const std::string key = withHdmi ? propertyName("sdiHdmiPair", place) : propertyName("sdiPair", place);
    changeProperty(key.c_str(), [&] { m_sdi = pairs; });
    storeRouting();
    setDefaultValues();
}

void AudioOutputPage::setEnableRedirection(bool value)
{
    changeProperty("enableRedirection", [&] { m_enableRedirection = value; });
    m_audioOutputDict.enableRoutingTable(value);
    bool sent;
    if (value) {
        // A single & has no short circuit, so all four tables are sent even when one of them
        // fails; && would skip the rest.
        sent = sendPairs(kAnalog, m_analog.data(), 4) & sendPairs(kAesEbu, m_aesEbu.data(), 2) &
               sendPairs(kSdi, m_sdi.data(), 8) & sendPairs(kHdmi, m_sdi.data(), 4);
    } else {
        // Only the driver gets the straight tables. The members keep the user's pairs, so
        // switching redirection on again can send them.
        sent = sendPairs(kAnalog, getIsQE() ? kAnalogQE : kAnalogStraight, 4) &
               sendPairs(kAesEbu, kAesEbuStraight, 2) & sendPairs(kSdi, kSdiStraight, 8) &
               sendPairs(kHdmi, kHdmiStraight, 4);
    }
    if (!sent) {
        NSLog("Error while sending preference settings %d, %d, %d, %d to the driver.", int(kAnalog), int(kAesEbu),
              int(kSdi), int(kHdmi));
    }
    setDefaultValues();
}

void AudioOutputPage::setEnableXLRLevelAdjustement(bool value)
{
    // The member and the section change inside the callback, which leaves it to sendSetting when
    // they do; moving them out would detach them from the sending.
    sendSetting(kXlrLevel, {value}, "enableXLRLevelAdjustement", [&] {
        m_enableXLRLevelAdjustement = value;
        m_audioOutputDict.setAesEbuLevelAdjustement(value);
    });
}

void AudioOutputPage::setNumberOfActiveHDMIChannels(unsigned value)
{
    sendSetting(kHdmiChannels, {value}, "numberOfActiveHDMIChannels", [&] {
        m_numberOfActiveHDMIChannels = value;
        m_audioOutputDict.setNumberOfActiveHDMIChannels(int(value));
    });
}

void AudioOutputPage::apply(const Stored& stored)
{
    for (unsigned place = 0; place < 4; ++place)
        setAnalogPair(place, stored.analog[place]);
    setEnableXLRLevelAdjustement(stored.xlr);
    for (unsigned place = 0; place < 2; ++place)
        setAesEbuPair(place, stored.aesEbu[place]);
    for (unsigned place = 0; place < 8; ++place)
        setSdiPair(place, stored.sdi[place]);
    // Must come after the pairs: each pair setter sends the loaded table to the driver, and with
    // redirection off this call puts the straight tables in their place.
    setEnableRedirection(stored.redirection);
    setNumberOfActiveHDMIChannels(stored.hdmiChannels);
}

void AudioOutputPage::getDefaultValues()
{
    loadSections({&m_audioOutputDict});
    // Everything is read before anything is applied. The first pair setter that succeeds calls
    // storeRouting, which rewrites all the routing in m_audioOutputDict from the members, so
    // values not yet read would be lost.
    Stored stored;
    // Scratch space shared by the three routing getters; each result is copied out before the next
    // call overwrites it.
    AudioPairSelectorEnum a[8];
    m_audioOutputDict.getAnalogRouting(a[0], a[1], a[2], a[3]);
    for (unsigned i = 0; i < 4; ++i)
        stored.analog[i] = a[i];
    m_audioOutputDict.getAesEbuLevelAdjustement(stored.xlr);
    m_audioOutputDict.getAesEbuRouting(a[0], a[1]);
    stored.aesEbu = {a[0], a[1]};
    m_audioOutputDict.getSDIRouting(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
    for (unsigned i = 0; i < 8; ++i)
        stored.sdi[i] = a[i];
    m_audioOutputDict.isRoutingTableEnabled(stored.redirection);
    int channels = 0;
    m_audioOutputDict.getNumberOfActiveHDMIChannels(channels);
    stored.hdmiChannels = unsigned(channels);
    // The light edition has one analog pair for outputs 1-2 and 3-4.
    if (getIsQE())
        stored.analog[1] = stored.analog[0];
    apply(stored);
}

bool AudioOutputPage::setDefaultValues()
{
    return saveSections({&m_audioOutputDict}, "Error while saving the Audio Output preferences to the hard disk.");
}

// Takes the values from the section passed in, not from the saved one; the setters behind apply
// then send them to the driver and save them.
void AudioOutputPage::getDefaultValuesFromDictionary(NSDictionary* section)
{
    Stored stored;
    for (unsigned i = 0; i < 4; ++i)
        stored.analog[i] = unsigned(integerIn(section, kAnalogKeys[i]));
    if (getIsQE())
        stored.analog[1] = stored.analog[0];
    // This switch is read as an integer, and a value other than 0 turns it on, whereas redirection
    // is read as a boolean.
    stored.xlr = integerIn(section, g_strValueKeyNameAesEbuLevelAdjustement) != 0;
    for (unsigned i = 0; i < 2; ++i)
        stored.aesEbu[i] = unsigned(integerIn(section, kAesEbuKeys[i]));
    for (unsigned i = 0; i < 8; ++i)
        stored.sdi[i] = unsigned(integerIn(section, kSdiKeys[i]));
    stored.redirection = boolIn(section, g_strValueKeyNameEnableRouting);
    stored.hdmiChannels = unsigned(integerIn(section, g_strValueKeyNameNumberOfActiveHdmiChannels));
    apply(stored);
}

const NSPropertyTable* AudioOutputPage::propertyTable() const
{
    using P = AudioOutputPage;
    // Built once, on the first call, and then shared by all pages of this class. The accessors
    // therefore work on the object they are given as s and must not capture this.
    static const NSPropertyTable table = [this] {
        NSPropertyTable t(PageObject::propertyTable());
        // Registers count places starting at first, each with its place bound into the accessors:
        // "sdiPair" with 4 and 4 yields "sdiPair5" to "sdiPair8".
        auto addPairs = [&t](const char* prefix, unsigned first, unsigned count, unsigned (P::*getter)(unsigned) const,
                             void (P::*setter)(unsigned, unsigned)) {
            for (unsigned place = first; place < first + count; ++place) {
                t.add(
                    propertyName(prefix, place),
                    [place, getter](NSObject* s) -> id {
                        return NSNumber::numberWithUnsignedInt((static_cast<P*>(s)->*getter)(place));
                    },
                    [place, setter](NSObject* s, id value) {
                        // A null value or one that is not an NSNumber sets pair 0.
                        auto* number = dynamic_cast<NSNumber*>(value);
                        (static_cast<P*>(s)->*setter)(place, number ? number->unsignedIntValue() : 0);
                    });
            }
        };
        addPairs("analogPair", 0, 4, &P::analogPair, &P::setAnalogPair);
        addPairs("aesEbuPair", 0, 2, &P::aesEbuPair, &P::setAesEbuPair);
        // The eight SDI places share one getter and setter under two prefixes, split at place 4
        // just as in setSdiPair.
        addPairs("sdiHdmiPair", 0, 4, &P::sdiPair, &P::setSdiPair);
        addPairs("sdiPair", 4, 4, &P::sdiPair, &P::setSdiPair);
        PageProperty::add(t, "enableRedirection", &P::enableRedirection, &P::setEnableRedirection);
        PageProperty::add(t, "enableXLRLevelAdjustement", &P::enableXLRLevelAdjustement,
                          &P::setEnableXLRLevelAdjustement);
        PageProperty::add(t, "numberOfActiveHDMIChannels", &P::numberOfActiveHDMIChannels,
                          &P::setNumberOfActiveHDMIChannels);
        return t;
    }();
    return &table;
}
