/*
 * Sends the three desktop output settings to the driver and keeps them in one preference
 * dictionary, and builds the menu of display modes from the playback SDK. Both ways in, the stored
 * preferences and an imported section, end in apply(), which runs the same setters that the
 * property table offers to the controls.
 */
#include "WYSIWYGPage.h"

#include "PageProperty.h"
#include "PreferenceKeys.h"

#include <AppKit/NSMenu.h>
#include <VelnorPlaybackSDK.h>

namespace {

enum Selector : uint32_t { kVideoFormat = 43, kScaleToFit = 44, kAlphaOnly = 45 };

}  // namespace

void WYSIWYGPage::setVideoModeIndex(unsigned value)
{
    sendSetting(kVideoFormat, {value}, "videoModeIndex", [&] {
        m_videoModeIndex = value;
        m_wysiwygDict.setVideoFormat(int(value));
    });
}

void WYSIWYGPage::setScaleToFit(bool value)
{
    sendSetting(kScaleToFit, {value}, "scaleToFit", [&] {
        m_scaleToFit = value;
        m_wysiwygDict.setScaleToFit(value);
    });
}

void WYSIWYGPage::setAlphaOnly(bool value)
{
    sendSetting(kAlphaOnly, {value}, "alphaOnly", [&] {
        m_alphaOnly = value;
        m_wysiwygDict.setAlphaOnly(value);
    });
}

void WYSIWYGPage::apply(unsigned mode, bool scaleToFit, bool alphaOnly)
{
    setVideoModeIndex(mode);
    setScaleToFit(scaleToFit);
    setAlphaOnly(alphaOnly);
}

void WYSIWYGPage::getDefaultValues()
{
    loadSections({&m_wysiwygDict});
    // All three are read before apply(), whose setters write to the same dictionary.
    int mode = 0;
    bool scale = false, alpha = false;
    m_wysiwygDict.getVideoFormat(mode);
    m_wysiwygDict.getScaleToFit(scale);
    m_wysiwygDict.getAlphaOnly(alpha);
    apply(unsigned(mode), scale, alpha);
}

bool WYSIWYGPage::setDefaultValues()
{
    return saveSections({&m_wysiwygDict}, "Error while saving the WYSIWYG preferences to the hard disk.");
}

void WYSIWYGPage::getDefaultValuesFromDictionary(NSDictionary* section)
{
    apply(unsigned(integerIn(section, g_strValueKeyNameWysiwygVideoFormat)),
          boolIn(section, g_strValueKeyNameWysiwygScaleToFit), boolIn(section, g_strValueKeyNameWysiwygAlphaOnly));
}

NSMenu* WYSIWYGPage::displayModeMenu()
{
    // Nothing is open on this path, so there is nothing to close; past it, every path reaches
    // closeVelnorSDK().
    if (!openVelnorSDK())
        return nullptr;
    NSMenu* menu = NSAutoreleased<NSMenu>();
    uint32_t count = 0;
    // A failed count gives an empty menu, not the null that means the SDK did not open.
    if (!getNumberOfDisplayModesVelnorSDK(&count))
        count = 0;
    for (uint32_t index = 0; index < count; ++index) {
        SDisplayModeVelnorSDK mode{};
        if (!getDisplayModeVelnorSDK(index, &mode) || mode.flag != 0)
            continue;
        NSMenuItem* item = menu->addItemWithTitle(NSString::string(mode.name), nullptr, NSSTR(""));
        // Skipped modes leave gaps: if index 1 of 0 to 2 is dropped, the items at positions 0 and
        // 1 carry tags 0 and 2. The tag, not the position, gives the SDK index.
        item->setTag(NSInteger(index));
    }
    closeVelnorSDK();
    return menu;
}

const NSPropertyTable* WYSIWYGPage::propertyTable() const
{
    using P = WYSIWYGPage;
    static const NSPropertyTable table = [this] {
        NSPropertyTable t(PageObject::propertyTable());
        PageProperty::add(t, "videoModeIndex", &P::videoModeIndex, &P::setVideoModeIndex);
        PageProperty::add(t, "scaleToFit", &P::scaleToFit, &P::setScaleToFit);
        PageProperty::add(t, "alphaOnly", &P::alphaOnly, &P::setAlphaOnly);
        return t;
    }();
    return &table;
}
