/*
 * Sends the reference source, standard and delays to the driver and polls the lock state on a
 * timer while the external reference is in use. Delays are kept in two arrays indexed by video
 * standard, while the page shows the pair for the chosen resolution. Choosing a resolution
 * therefore sends that standard's pair again, and both load paths fill the arrays before they set
 * it. The poll uses the page's own copy of the hardware-information connection, taken in
 * getDefaultValues.
 */
#include "GenlockPage.h"

#include "PageProperty.h"
#include "PaneStrings.h"
#include "PreferenceKeys.h"

using namespace com_velnor_kdt_DriverHelpers;

// The position is the resolution index, the value the video standard. Standard 2 has no place, so
// from index 2 on the standard is the index plus one: index 2 gives 3, index 6 gives 7.
const int32_t g_videoStandardLookupTable[7] = {0, 1, 3, 4, 5, 6, 7};

namespace {

enum Selector : uint32_t { kStandard = 0, kExternal = 1, kHDelay = 2, kVDelay = 3 };
// Called on the hardware-information connection, so it is unrelated to kExternal, which is also 1.
constexpr uint32_t kGenlockStatusSelector = 1;
constexpr double kPollInterval = 0.5;
// The widest delays the preload register's fields hold, either way.
constexpr long long kMaximumHDelay = 0x1FFF;
constexpr long long kMaximumVDelay = 0x7FF;

// Accepts a section with no such array and passes over entries that are not numbers. The bound is
// inclusive and symmetric: with 0x7FF, 2047 and -2047 pass and 2048 fails. Entries past kStandards
// are tested too, though readDelays ignores them.
bool delaysWithin(NSDictionary* section, CFStringRef key, long long maximum)
{
    auto* array = section ? dynamic_cast<NSArray*>(section->objectForKey(NSString::fromCF(key))) : nullptr;
    for (NSUInteger i = 0; array && i < array->count(); ++i) {
        auto* number = dynamic_cast<NSNumber*>(array->objectAtIndex(i));
        if (number && (number->longLongValue() > maximum || number->longLongValue() < -maximum))
            return false;
    }
    return true;
}

}  // namespace

// The timer's callback holds a bare `this`, so the timer has to be stopped before the page goes.
GenlockPage::~GenlockPage()
{
    if (m_statusTimer)
        m_statusTimer->invalidate();
}

int GenlockPage::resolutionIndexToVideoStandard(unsigned index)
{
    // An index past the table, such as 7, becomes standard 0, which keeps the result a valid index
    // into the delay arrays.
    return index < std::size(g_videoStandardLookupTable) ? g_videoStandardLookupTable[index] : 0;
}

// A standard the table lacks, such as 2, comes back as index 0, the same answer as for standard 0.
unsigned GenlockPage::videoStandardToResolutionIndex(int standard)
{
    for (unsigned index = 0; index < std::size(g_videoStandardLookupTable); ++index) {
        if (g_videoStandardLookupTable[index] == standard)
            return index;
    }
    return 0;
}

void GenlockPage::setGenlockUseExternal(bool value)
{
    const bool accepted = sendSetting(kExternal, {value}, "genlockUseExternal", [&] {
        m_genlockUseExternal = value;
        m_genlockDict.enableExternalGenlock(value);
    });
    // A refused change leaves the poll as it was. After pageHidden has stopped the poll, setting
    // the external reference again restarts it.
    if (accepted)
        setEnableExternalRefWidgets(value);
}

void GenlockPage::setGenlockResolution(unsigned index)
{
    const int standard = resolutionIndexToVideoStandard(index);
    const bool accepted = sendSetting(kStandard, {standard}, "genlockResolution", [&] {
        m_genlockResolution = index;
        m_genlockDict.setResolution(VideoStandardEnum(standard));
    });
    if (!accepted)
        return;
    // setDelay files a delay under the standard of m_genlockResolution, so these calls come after
    // the resolution has been set. Index 2, for instance, sends standard 3, then m_hDelayArray[3]
    // and m_vDelayArray[3].
    setGenlockHDelay(m_hDelayArray[standard]);
    setGenlockVDelay(m_vDelayArray[standard]);
}

// Shared by both delays: the driver gets the pair {standard, delay}, the array keeps the delay for
// that standard, and the dictionary is given the whole array of 39 rather than the one entry.
void GenlockPage::setDelay(uint32_t selector, const char* key, long long delay, long long& property, Delays& delays,
                           void (CPreferenceDictGenlock::*store)(long long*, int))
{
    const int standard = resolutionIndexToVideoStandard(m_genlockResolution);
    sendSetting(selector, {standard, delay}, key, [&] {
        property = delay;
        delays[standard] = delay;
        (m_genlockDict.*store)(delays.data(), kStandards);
    });
}

void GenlockPage::setGenlockHDelay(long long delay)
{
    setDelay(kHDelay, "genlockHDelay", delay, m_genlockHDelay, m_hDelayArray,
             &CPreferenceDictGenlock::setHorizontalDelay);
}

void GenlockPage::setGenlockVDelay(long long delay)
{
    setDelay(kVDelay, "genlockVDelay", delay, m_genlockVDelay, m_vDelayArray,
             &CPreferenceDictGenlock::setVerticalDelay);
}

void GenlockPage::setGenlockStatus(NSString* status)
{
    // The timer asks twice a second, so an unchanged status is dropped here rather than announced
    // each time.
    if (!m_genlockStatus->isEqualToString(status))
        changeProperty("genlockStatus", [&] { m_genlockStatus = status; });
}

void GenlockPage::setEnableExternalRefWidgets(bool value)
{
    // Protects both branches: a repeated true would start a second timer and lose hold of the
    // first, and a repeated false would call through a null timer.
    if (value == m_enableExternalRefWidgets)
        return;
    if (value) {
        m_statusTimer = NSTimer::scheduledTimerWithTimeInterval(kPollInterval, true,
                                                                [this](NSTimer*) { updateGenlockStatus(); });
        updateGenlockStatus();  // shown at once rather than a poll period later
    } else {
        m_statusTimer->invalidate();
        m_statusTimer = nullptr;
        setGenlockStatus(NSSTR(""));
    }
    changeProperty("enableExternalRefWidgets", [&] { m_enableExternalRefWidgets = value; });
}

void GenlockPage::updateGenlockStatus()
{
    uint64_t locked = 0;
    uint32_t outputs = 1;
    if (IOConnectCallScalarMethod(m_connection, kGenlockStatusSelector, nullptr, 0, &locked, &outputs) != 0) {
        NSLog("Failed to call HWINFO_USER_CLIENT_METHOD_GET_GENLOCK_STATUS method.");
        setGenlockStatus(NSSTR("(Unknown)"));
        return;
    }
    setGenlockStatus(PaneStrings::text(locked == 1 ? "LockedStatus" : "UnlockedStatus"));
}

void GenlockPage::getDefaultValues()
{
    // Taken before setGenlockUseExternal below, which may poll at once over this connection.
    m_connection = getHardwareInformationConnection();
    loadSections({&m_genlockDict});
    bool external = false;
    m_genlockDict.useExternalGenlock(external);
    int count = kStandards;
    m_genlockDict.getHorizontalDelay(m_hDelayArray.data(), count);
    count = kStandards;
    m_genlockDict.getVerticalDelay(m_vDelayArray.data(), count);
    VideoStandardEnum standard;
    m_genlockDict.getResolution(standard);
    setGenlockUseExternal(external);
    setGenlockResolution(videoStandardToResolutionIndex(standard));
}

bool GenlockPage::setDefaultValues()
{
    return saveSections({&m_genlockDict}, "Error while saving the Genlock preferences to the hard disk.");
}

void GenlockPage::readDelays(NSDictionary* section, CFStringRef key, Delays& delays)
{
    auto* array = section ? dynamic_cast<NSArray*>(section->objectForKey(NSString::fromCF(key))) : nullptr;
    if (!array)
        return;
    // A shorter array leaves the remaining delays as they were, entries beyond 39 are ignored, and
    // an entry that is not a number becomes 0.
    for (NSUInteger i = 0; i < array->count() && i < delays.size(); ++i) {
        auto* number = dynamic_cast<NSNumber*>(array->objectAtIndex(i));
        delays[i] = number ? number->longLongValue() : 0;
    }
}

bool GenlockPage::delaysFitTheBox(NSDictionary* section)
{
    return delaysWithin(section, g_strValueKeyNameHDelay, kMaximumHDelay) &&
           delaysWithin(section, g_strValueKeyNameVDelay, kMaximumVDelay);
}

void GenlockPage::getDefaultValuesFromDictionary(NSDictionary* section)
{
    setGenlockUseExternal(boolIn(section, g_strValueKeyNameUseExternal));
    readDelays(section, g_strValueKeyNameHDelay, m_hDelayArray);
    readDelays(section, g_strValueKeyNameVDelay, m_vDelayArray);
    setGenlockResolution(videoStandardToResolutionIndex(int(integerIn(section, g_strValueKeyNameGenlockResolution))));
}

const NSPropertyTable* GenlockPage::propertyTable() const
{
    using P = GenlockPage;
    static const NSPropertyTable table = [this] {
        NSPropertyTable t(PageObject::propertyTable());
        PageProperty::add(t, "genlockUseExternal", &P::genlockUseExternal, &P::setGenlockUseExternal);
        PageProperty::add(t, "genlockResolution", &P::genlockResolution, &P::setGenlockResolution);
        PageProperty::add(t, "genlockHDelay", &P::genlockHDelay, &P::setGenlockHDelay);
        PageProperty::add(t, "genlockVDelay", &P::genlockVDelay, &P::setGenlockVDelay);
        PageProperty::add(t, "enableExternalRefWidgets", &P::enableExternalRefWidgets, &P::setEnableExternalRefWidgets);
        PageProperty::addText<P>(t, "genlockStatus", &P::genlockStatus);
        return t;
    }();
    return &table;
}
