// The controller's actions that reach beyond the box: settings export and import, the host plug-in cache edit,
// and the launches of the firmware updater and the HDMI calibration utility.
#include "HL40Pref.h"

#include "AtomicFile.h"
#include "AudioOutputPage.h"
#include "CaptioningPage.h"
#include "GeneralPage.h"
#include "GenlockPage.h"
#include "HostPluginCache.h"
#include "InformationPage.h"
#include "InputsPage.h"
#include "PaneAlert.h"
#include "PreferenceKeys.h"
#include "SettingsFile.h"
#include "VideoOutputPage.h"
#include "WYSIWYGPage.h"

#include <CoreFoundation/HL40Install.h>
#include <CoreFoundation/HL40Preferences.h>
#include <LaunchServices/Launch.h>

#include <fnmatch.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace {

// Both panels accept only this extension, so the file type is set in one place for export and
// import.
NSArray* plistOnly() { return NSArray::arrayWithObjects({NSSTR("plist")}); }

// The Copy call hands over a reference that must be released here. The text goes into a
// std::string before the release, so the result doesn't depend on the CF object. Without a folder
// the result is empty.
std::string preferencesFolder(CFStringRef user)
{
    CFStringRef folder = HL40PreferencesCopyFolder(user);
    if (!folder)
        return {};
    std::string path = NSString::fromCF(folder)->utf8();
    CFRelease(folder);
    return path;
}

// Relative on purpose: joining with the path operator would drop the left-hand side if this began
// with a slash, and both candidate folders are made by appending it.
const char* const kUtilitiesFolder = "Applications/Velnor HL40 Utilities";

// The first bundle, by name, matching "Velnor *Firmware Updater.app" in the folder; empty when none does.
std::string firmwareUpdaterIn(const std::filesystem::path& folder)
{
    // Directory order is unspecified, so all matches are gathered and the smallest name is taken,
    // which makes the choice repeatable. The comparison is by character, not by number: a name
    // with "10" sorts ahead of one with "2". The error_code overload turns a missing folder into
    // an empty loop instead of an exception.
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        // The star also matches nothing, so "Velnor Firmware Updater.app" qualifies as well as
        // "Velnor X Firmware Updater.app".
        if (fnmatch("Velnor *Firmware Updater.app", name.c_str(), 0) == 0)
            names.push_back(name);
    }
    if (names.empty())
        return {};
    return (folder / *std::min_element(names.begin(), names.end())).string();
}

// The updater of the install layout; a pane run from the build tree finds the one built with it through its own
// bundle, as it finds the calibration utility (a link only the build gives it).
std::string firmwareUpdaterPath(NSBundle* pane, std::string& lookedIn)
{
    CFStringRef root = HL40SystemRootCopyPath();
    const std::filesystem::path installed = std::filesystem::path(NSString::fromCF(root)->utf8()) / kUtilitiesFolder;
    CFRelease(root);
    const std::filesystem::path built = std::filesystem::path(pane->bundlePath()->utf8()) / "Contents" / kUtilitiesFolder;
    // Both folders are recorded before the search, so the caller can name them when neither holds
    // an updater. The installed one wins when both do.
    lookedIn = installed.string() + " and " + built.string();
    std::string path = firmwareUpdaterIn(installed);
    return path.empty() ? firmwareUpdaterIn(built) : path;
}

}  // namespace

bool HL40Pref::exportSettingsFile(NSString* destination)
{
    // The settings file is named after the device key: key K gives K.plist in the current user's
    // preferences folder. The read comes first, so a source that can't be read leaves the
    // destination untouched.
    const std::string source = preferencesFolder(kCFPreferencesCurrentUser) + "/" +
                               m_infoPage->getDeviceKey()->utf8() + ".plist";
    std::vector<char> content;
    return AtomicFile::read(source, content) && AtomicFile::write(destination->utf8(), content);
}

void HL40Pref::save()
{
    NSSavePanel* panel = NSSavePanel::savePanel();
    panel->setExtensionHidden(false);
    panel->setAllowedFileTypes(plistOnly());
    panel->setNameFieldStringValue(
        NSString::stringWithFormat("%s Settings.plist", m_infoPage->getProductName()->UTF8String()));
    // The handler can run after this method has returned, so it captures a reference that keeps
    // the panel alive for filename(). It also captures the controller, which must still exist
    // then. Cancelling shows no alert.
    NSRef<NSSavePanel> held = panel;
    panel->beginSheetModalForWindow(NSApp->mainWindow(), [this, held](NSInteger answer) {
        if (answer == NSFileHandlingPanelOKButton && !exportSettingsFile(held->filename()))
            PaneAlert::show("SaveError");
    });
}

bool HL40Pref::importSettingsFile(NSString* path)
{
    NSDictionary* file = SettingsFile::read(path);
    using SettingsFile::section;
    // Every check comes before the first page is touched, so a refused file changes nothing. The
    // null test must stay first, because section() is given the file next. Past this point there
    // is no failure path.
    if (!file || !GenlockPage::delaysFitTheBox(section(file, g_strSectionKeyNameGenlock)))
        return false;
    m_genPage->getDefaultValuesFromDictionary(section(file, g_strSectionKeyNameGenlock));
    m_inPage->getDefaultValuesFromVideoDictionary(section(file, g_strSectionKeyNameVideoInput),
                                                  section(file, g_strSectionKeyNameAudioInput));
    m_videoOutPage->getDefaultValuesFromVideoDictionary(section(file, g_strSectionKeyNameVideoOutput),
                                                        section(file, g_strSectionKeyNameOutputResolution));
    m_audioOutPage->getDefaultValuesFromDictionary(section(file, g_strSectionKeyNameAudioOutput));
    m_generalPage->getDefaultValuesFromDictionary(section(file, g_strSectionKeyNameGeneral));
    m_captioningPage->getDefaultValuesFromDictionary(section(file, g_strSectionKeyNameCaptioning));
    m_wysiwygPage->getDefaultValuesFromDictionary(section(file, g_strSectionKeyNameWysiwyg));
    // Runs the handler that the video input menu calls on a user's choice, after all pages have
    // taken their values from the file.
    videoInputSourceHasChanged();
    return true;
}

void HL40Pref::open()
{
    NSOpenPanel* panel = NSOpenPanel::openPanel();
    panel->setCanChooseFiles(true);
    panel->setCanChooseDirectories(false);
    panel->setAllowsMultipleSelection(false);
    panel->setExtensionHidden(false);
    panel->setAllowedFileTypes(plistOnly());
    NSRef<NSOpenPanel> held = panel;
    panel->beginSheetModalForWindow(NSApp->mainWindow(), [this, held](NSInteger answer) {
        if (answer == NSFileHandlingPanelOKButton && !importSettingsFile(held->filename()))
            PaneAlert::show("LoadError");
    });
}

void HL40Pref::writeToPlistAdobe() { HostPluginCache::markPlayerForRescan(HostPluginCache::preferencesPath()); }

void HL40Pref::launchFirmwareUpdater()
{
    // The pointer is null until buildInterface() has made the Information tab, hence the test here
    // and below.
    if (m_launchFirmwareUpdaterButton)
        m_launchFirmwareUpdaterButton->setEnabled(false);
    std::string lookedIn;
    const std::string updater = firmwareUpdaterPath(bundle(), lookedIn);
    // A failed launch shows nothing beyond the button coming back in the window; the log says why.
    std::string error = "no \"Velnor *Firmware Updater.app\" in " + lookedIn;
    // With no updater found the launch is skipped, so the text prepared above is what gets logged.
    // Otherwise launchApplication() receives the same string for its own reason, and a result of
    // zero or less counts as failure.
    if (updater.empty() || LaunchServices::launchApplication(updater, {}, error) <= 0)
        std::fprintf(stderr, "HL40 pane: the firmware updater was not launched: %s\n", error.c_str());
    if (m_launchFirmwareUpdaterButton)
        m_launchFirmwareUpdaterButton->setEnabled(true);
}

void HL40Pref::launchHDMICalibrationApp()
{
    // When the bundle has no such resource the path is null and the click does nothing.
    if (NSString* path = bundle()->pathForResource(NSSTR("Velnor HDMI Calibration Utility"), NSSTR("app")))
        NSWorkspace::sharedWorkspace()->launchApplication(path);
}
