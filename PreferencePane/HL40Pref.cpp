/*
 * Ties the settings pages to the box: opens the driver connections, shows or removes the tabs, and
 * follows boxes as they come and go. Two watcher threads queue work for the main thread, where
 * start lets go of what is held, connects again and has updateUI load the pages; stop undoes this.
 * A timer polls for HDMI calibration, during which the settings tabs are taken away. The two
 * connections reach the pages through PageObject, so they are set before the pages load and
 * cleared once closed.
 */
#include "HL40Pref.h"

#include "AudioOutputPage.h"
#include "CaptioningPage.h"
#include "DeviceWatcher.h"
#include "GeneralPage.h"
#include "GenlockPage.h"
#include "HdmiOutputTransformer.h"
#include "InformationPage.h"
#include "InputsPage.h"
#include "PaneAlert.h"
#include "PaneFlags.h"
#include "PaneStrings.h"
#include "VideoOutputPage.h"
#include "VlnDeviceFinder.h"
#include "WYSIWYGPage.h"

#include <CoreFoundation/HL40Preferences.h>

#include <syslog.h>

namespace {

constexpr uint32_t kHdmiIsCalibratingSelector = 47;
constexpr double kCalibrationPollInterval = 0.5;
constexpr const char* kSoftwareVersion = "2.6.2.0002";
constexpr unsigned kHdmiModeCalibrated = 2;

}  // namespace

// What the watching threads hand to the main thread checks first: the pane, until it goes.
struct HL40Pref::Lifeline {
    // Set to null in the pane's destructor; queued blocks share ownership of the Lifeline, so it
    // can outlive the pane.
    HL40Pref* pane;
};

HL40Pref::HL40Pref(NSBundle* bundle)
    : NSPreferencePane(bundle), m_lifeline(std::make_shared<Lifeline>(Lifeline{this})),
      m_flags(NSRef<PaneFlags>::adopt(new PaneFlags))
{
    PaneStrings::setBundle(bundle);
    NSValueTransformer::setValueTransformer(NSRef<HdmiOutputTransformer>::adopt(new HdmiOutputTransformer),
                                            NSSTR("hdmiOutputModeTransformer"));
    m_infoPage = new InformationPage;
    m_genPage = new GenlockPage;
    m_inPage = new InputsPage;
    m_videoOutPage = new VideoOutputPage;
    m_audioOutPage = new AudioOutputPage;
    m_generalPage = new GeneralPage;
    m_captioningPage = new CaptioningPage;
    m_wysiwygPage = new WYSIWYGPage;
    m_infoPage->setSoftwareVersion(NSString::string(kSoftwareVersion));
    for (const char* flag : {"calibrationIsRunning", "noHardwareFound", "showSuperBWwarningIcon"})
        m_flags->set(flag, true);
    m_calibrationChekTimer = NSTimer::scheduledTimerWithTimeInterval(kCalibrationPollInterval, true,
                                                                     [this](NSTimer*) { calibrationCheck(); });
}

HL40Pref::~HL40Pref()
{
    // Needs the pages still alive, as it hides the genlock page and clears the Information page
    // before closing the connections.
    stop();
    // No handler reaches the pane once it is going: the threads end, and work they queued finds no pane.
    m_lifeline->pane = nullptr;
    m_matchThread.reset();
    m_terminateThread.reset();
    m_calibrationChekTimer->invalidate();
    for (PageObject* page : std::initializer_list<PageObject*>{m_infoPage, m_genPage, m_inPage, m_videoOutPage,
                                                              m_audioOutPage, m_generalPage, m_captioningPage,
                                                              m_wysiwygPage})
        page->release();
    NSValueTransformer::setValueTransformer(nullptr, NSSTR("hdmiOutputModeTransformer"));
    PaneStrings::setBundle(nullptr);
}

void HL40Pref::awakeFromNib()
{
    buildInterface();
    removeSettingsTabs();
    setLogo();
    // Until a box is matched the pane has none, and its Information tab says so.
    m_infoPage->showNoHardware(m_noHardwareFound);
    // Each service is handed to the main thread, where the pane (if still there) deals with it.
    using Action = std::function<void(HL40Pref*, io_service_t)>;
    // Wraps an action as a watcher handler. On the watching thread it merely queues a block; the
    // block runs the action if the pane remains and releases the service either way, so an action
    // that wants to keep the service needs a reference of its own.
    auto onMain = [lifeline = m_lifeline](Action action) {
        return [lifeline, action](io_service_t service) {
            NSRunLoop::mainRunLoop()->perform(
                [lifeline, action, service] {
                    if (lifeline->pane)
                        action(lifeline->pane, service);
                    IOObjectRelease(service);
                },
                false);
        };
    };
    // The two services may appear in either order, so both are watched: the information service
    // runs a full start, and a settings service that comes later completes a start that did not
    // find it.
    m_matchThread = std::make_unique<DeviceWatcher>(
        kIOMatchedNotification,
        std::vector<DeviceWatcher::Watch>{
            {g_hwInfoDeviceName, onMain([](HL40Pref* self, io_service_t) { self->start(); })},
            {g_userSettingsDeviceName,
             onMain([](HL40Pref* self, io_service_t) { self->userSettingsServiceAppeared(); })}});
    m_terminateThread = std::make_unique<DeviceWatcher>(
        kIOTerminatedNotification,
        std::vector<DeviceWatcher::Watch>{{g_hwInfoDeviceName, onMain(&HL40Pref::deviceTerminated)}});
    m_matchThread->start();
    m_terminateThread->start();
}

// Tells the pane's observers before and after the member changes, then copies the value to the
// flags object. The key must be the name under which propertyTable publishes the flag.
void HL40Pref::setFlag(const char* key, bool& flag, bool value)
{
    NSString* name = NSString::string(key);
    willChangeValueForKey(name);
    flag = value;
    didChangeValueForKey(name);
    m_flags->set(key, value);
}

// Hands the caller a finder to delete, or null if no such service is there; a finder that is held
// has therefore found at least one device.
static VlnDeviceFinder* findDevice(const char* className)
{
    auto* finder = new VlnDeviceFinder(className);
    if (finder->getNumberOfDevices() > 0)
        return finder;
    delete finder;
    return nullptr;
}

// Opens the first box listed, then the settings service with the same unique ID. A false result
// may still leave finders and the information connection in place, so the Information page can
// describe a box whose settings are out of reach; disconnect lets them go.
bool HL40Pref::connect()
{
    m_hardwareInfoDeviceFinder = findDevice(g_hwInfoDeviceName);
    if (!m_hardwareInfoDeviceFinder)
        return false;
    const VlnDeviceInfo* box = m_hardwareInfoDeviceFinder->getDeviceInfo(0);
    if (IOServiceOpen(box->service, mach_task_self(), 0, &m_hardwareInfoConnection) != 0) {
        m_hardwareInfoConnection = 0;
        return false;
    }
    PageObject::setProductName(NSString::string(box->productName));
    PageObject::setHardwareInformationConnection(m_hardwareInfoConnection);
    m_infoPage->getDefaultValues();
    m_userSettingsDeviceFinder = findDevice(g_userSettingsDeviceName);
    if (!m_userSettingsDeviceFinder || m_infoPage->isInSafety() || m_infoPage->needsPowerCycle())
        return false;
    // The user-settings service of the same box, not whichever the finder lists first.
    const VlnDeviceInfo* settings = m_userSettingsDeviceFinder->getDeviceInfoByUniqueID(box->uniqueID.c_str());
    if (!settings || !settings->service ||
        IOServiceOpen(settings->service, mach_task_self(), 0, &m_userSettingsConnection) != 0) {
        m_userSettingsConnection = 0;
        return false;
    }
    PageObject::setUserSettingsConnection(m_userSettingsConnection);
    return true;
}

void HL40Pref::start()
{
    writeToPlistAdobe();
    // A second box, or the settings service published after the box's information: what is held is let go
    // before connecting again.
    disconnect();
    if (!connect())
        setFlag("interfaceEnabled", m_interfaceEnabled, false);
    // A box that was found but could not be opened still counts as hardware, so this looks at the
    // finders and not at the connections.
    setNoHardwareFound(!m_hardwareInfoDeviceFinder && !m_userSettingsDeviceFinder);
    // Until m_uiSetupIsDone is set below, calibrationCheck does not load the pages itself when a
    // calibration ends, which leaves that to updateUI here.
    calibrationCheck();
    setFlag("hdmiCalibrationFileFound", m_hdmiCalibrationFileFound, calibrationFileExists());
    m_uiSetupIsDone = true;
    if (m_calibrationIsRunning)
        stopForCalibration();
    else if (!m_noHardwareFound)
        updateUI();
}

void HL40Pref::userSettingsServiceAppeared()
{
    // With no information connection yet, the start made for that service looks for the settings
    // as well; with a settings connection already open there is nothing to add.
    if (m_hardwareInfoConnection && !m_userSettingsConnection)
        start();
}

void HL40Pref::deviceTerminated(io_service_t service)
{
    const VlnDeviceInfo* connected = m_hardwareInfoDeviceFinder ? m_hardwareInfoDeviceFinder->getDeviceInfo(0)
                                                                : nullptr;
    // Another box going away leaves the pane as it is. IOObjectIsEqualTo is used rather than ==,
    // as two different handles may stand for the same kernel object.
    if (!connected || !IOObjectIsEqualTo(connected->service, service))
        return;
    stop();
    if (VlnDeviceFinder* remaining = findDevice(g_hwInfoDeviceName)) {
        delete remaining;
        start();
    }
}

// May be called with nothing held: zero connections are skipped and deleting a null finder does
// nothing. Clearing PageObject's copies keeps closed connections from being handed to the pages.
void HL40Pref::disconnect()
{
    if (m_userSettingsConnection)
        IOServiceClose(m_userSettingsConnection);
    if (m_hardwareInfoConnection)
        IOServiceClose(m_hardwareInfoConnection);
    m_userSettingsConnection = 0;
    m_hardwareInfoConnection = 0;
    PageObject::setUserSettingsConnection(0);
    PageObject::setHardwareInformationConnection(0);
    delete m_userSettingsDeviceFinder;
    delete m_hardwareInfoDeviceFinder;
    m_userSettingsDeviceFinder = nullptr;
    m_hardwareInfoDeviceFinder = nullptr;
}

void HL40Pref::stop()
{
    setFlag("interfaceEnabled", m_interfaceEnabled, false);
    // The genlock poll has its own copy of the information connection, so it is stopped before
    // disconnect closes it.
    m_genPage->pageHidden();
    removeSettingsTabs();
    PageObject::setProductName(NSSTR(""));
    m_infoPage->clear();
    setLogo();  // the family's, with no box to tell the edition
    setNoHardwareFound(true);
    disconnect();
}

void HL40Pref::setNoHardwareFound(bool none)
{
    setFlag("noHardwareFound", m_noHardwareFound, none);
    m_infoPage->showNoHardware(none);
}

void HL40Pref::updateUI()
{
    // Without an open user-settings connection every send would fail: only the Information tab then.
    const bool reachable = m_userSettingsConnection != 0 && !m_infoPage->isInSafety() &&
                           !m_infoPage->needsPowerCycle();
    setFlag("interfaceEnabled", m_interfaceEnabled, reachable);
    setLogo();
    if (!reachable) {
        removeSettingsTabs();
        return;
    }
    addSettingsTabs();
    fillDisplayModes();
    m_infoPage->getDefaultValues();
    // For the General, Genlock and Captioning pages, loading also sends the stored settings to the
    // box, hence the need for an open settings connection.
    for (PageObject* page : std::initializer_list<PageObject*>{m_genPage, m_inPage, m_videoOutPage, m_audioOutPage,
                                                              m_generalPage, m_captioningPage, m_wysiwygPage})
        page->getDefaultValues();
    // These two read the inputs, video output and general pages, so they come after the loading.
    videoInputSourceHasChanged();
    setSuperBWWarning();
}

void HL40Pref::removeSettingsTabs()
{
    if (!m_tabView)
        return;
    for (NSTabViewItem* tab : {m_generalTab, m_genlockTab, m_avInputTab, m_videoOutputTab, m_audioOutputTab,
                               m_audioOutputWXTab, m_audioOutputQETab, m_captioningTab, m_wysiwygTab}) {
        // A tab that is not in a tab view is passed over, so this can be called repeatedly. The
        // Information tab is not in the list and stays.
        if (tab && tab->tabView())
            m_tabView->removeTabViewItem(tab);
    }
}

void HL40Pref::addSettingsTabs()
{
    if (!m_tabView)
        return;
    // Removing first keeps a tab from being added twice and restores the fixed order; just one of
    // the three audio tabs goes back in.
    removeSettingsTabs();
    NSTabViewItem* audio = m_infoPage->isRackUnit() ? m_audioOutputWXTab
                           : m_infoPage->isQE()     ? m_audioOutputQETab
                                                    : m_audioOutputTab;
    for (NSTabViewItem* tab : {m_generalTab, m_genlockTab, m_avInputTab, m_videoOutputTab, audio, m_captioningTab,
                               m_wysiwygTab})
        m_tabView->addTabViewItem(tab);
}

void HL40Pref::fillDisplayModes()
{
    NSMenu* menu = WYSIWYGPage::displayModeMenu();
    if (menu && m_videoModePopUpButton) {
        m_videoModePopUpButton->setMenu(menu);
        m_videoModePopUpButton->setEnabled(true);
        m_videoModePopUpButton->selectItemAtIndex(0);
    }
    setFlag("isWysiwygEnabled", m_isWysiwygEnabled, menu != nullptr);
}

void HL40Pref::setLogo()
{
    if (!m_logoButtonCell)
        return;
    // The edition picks the base name and the codec adds the _ZYN ending: a rack unit with the
    // codec gets Logo_HL40_Dask_ZYN. Rack unit is asked before QE, as in addSettingsTabs.
    const bool codec = m_infoPage->isAvcCodecAvailable();
    const char* name = m_infoPage->isRackUnit() ? (codec ? "Logo_HL40_Dask_ZYN" : "Logo_HL40_Dask")
                       : m_infoPage->isQE()     ? (codec ? "Logo_HL40_QE_ZYN" : "Logo_HL40_QE")
                                                : (codec ? "Logo_HL40_ZYN" : "Logo_HL40");
    NSString* path = bundle()->pathForResource(NSString::string(name), NSSTR("png"));
    m_logoButtonCell->setImage(path ? NSImage::imageWithContentsOfFile(path) : nullptr);
    m_logoButtonCell->setHighlightsBy(NSNoCellMask);
}

// Acts on changes alone; with no settings connection, or after a failed call, the last known state
// stands. At most one of the two tests below applies in a call, since `calibrating` does not
// change between them.
void HL40Pref::calibrationCheck()
{
    if (m_userSettingsConnection == 0)
        return;
    uint64_t calibrating = 0;
    uint32_t outputs = 1;
    if (IOConnectCallScalarMethod(m_userSettingsConnection, kHdmiIsCalibratingSelector, nullptr, 0, &calibrating,
                                  &outputs) != 0) {
        NSLog("Failed to call USER_SETTINGS_USER_CLIENT_METHOD_HDMI_IS_CALIBRATING method.");
        return;
    }
    if (m_calibrationIsRunning && calibrating == 0) {
        setFlag("calibrationIsRunning", m_calibrationIsRunning, false);
        if (m_uiSetupIsDone)
            startAfterCalibration();
    }
    if (!m_calibrationIsRunning && calibrating != 0) {
        setFlag("calibrationIsRunning", m_calibrationIsRunning, true);
        stopForCalibration();
    }
}

// The connections stay open, so calibrationCheck can go on polling for the end.
void HL40Pref::stopForCalibration()
{
    m_genPage->pageHidden();
    removeSettingsTabs();
    setLogo();
}

void HL40Pref::startAfterCalibration()
{
    // The calibration may have written the file in the meantime, so it is looked for again.
    setFlag("hdmiCalibrationFileFound", m_hdmiCalibrationFileFound, calibrationFileExists());
    setNoHardwareFound(!m_hardwareInfoDeviceFinder && !m_userSettingsDeviceFinder);
    if (!m_noHardwareFound)
        updateUI();
}

bool HL40Pref::calibrationFileExists() const
{
    // The folder asked for is the one for any user, not the current user's. The release pairs with
    // the Copy call and waits until the path has been built from the string.
    CFStringRef folder = HL40PreferencesCopyFolder(kCFPreferencesAnyUser);
    NSString* path = NSString::fromCF(folder)->stringByAppendingPathComponent(
        NSSTR("com.velnor.HDMICalibration.plist"));
    CFRelease(folder);
    return NSFileManager::defaultManager()->fileExistsAtPath(path);
}

void HL40Pref::setSuperBWWarning()
{
    // Needs the calibrated HDMI mode and at least one super level: mode 2 with super-white on and
    // super-black off shows the icon, while another mode hides it whatever the levels.
    setFlag("showSuperBWwarningIcon", m_showSuperBWwarningIcon,
            m_videoOutPage->hdmiOutputMode() == kHdmiModeCalibrated &&
                (m_generalPage->allowSuperWhite() || m_generalPage->allowSuperBlack()));
    if (m_alertImage)
        m_alertImage->setHidden(!m_showSuperBWwarningIcon);
}

void HL40Pref::showNoPlistWarningMessage() { PaneAlert::show("NoPListForCalibration"); }
void HL40Pref::showSuperBwEnabledWarningMessage() { PaneAlert::show("SuperBwEnabledForCalibration"); }

void HL40Pref::logoClicked() { syslog(LOG_NOTICE, "%d\n", int(m_infoPage->pciErrorCount())); }

// Targets 0 and 1 follow the standard-definition answer, 2 and 3 the high-definition one. The
// chosen target is corrected last, once the items match the source.
void HL40Pref::videoInputSourceHasChanged()
{
    const bool standardDefinition = m_inPage->offersStandardDefinitionTargets();
    const bool highDefinition = m_inPage->offersHighDefinitionTargets();
    for (unsigned target = 0; target < 4; ++target) {
        if (m_scaleItems[target])
            m_scaleItems[target]->setEnabled(target < 2 ? standardDefinition : highDefinition);
    }
    m_inPage->correctTargetForSource();
}

void HL40Pref::audioInputSourceHasChanged()
{
    if (m_inPage->audioSourceIndex() == 3)
        videoInputSourceHasChanged();
}

// Both resets use the normal setters, so the zero is also sent and filed under the current
// standard; the delays of other standards stay.
void HL40Pref::resetHDelay() { m_genPage->setGenlockHDelay(0); }
void HL40Pref::resetVDelay() { m_genPage->setGenlockVDelay(0); }

// Publishes getters alone: the flags are changed through setFlag, which announces them under the
// same names.
const NSPropertyTable* HL40Pref::propertyTable() const
{
    static const NSPropertyTable table = [this] {
        NSPropertyTable t(NSPreferencePane::propertyTable());
        auto flag = [&t](const char* key, bool (HL40Pref::*getter)() const) {
            t.add(key, [getter](NSObject* s) -> id { return NSNumber::numberWithBool((static_cast<HL40Pref*>(s)->*getter)()); });
        };
        flag("interfaceEnabled", &HL40Pref::interfaceEnabled);
        flag("calibrationIsRunning", &HL40Pref::calibrationIsRunning);
        flag("noHardwareFound", &HL40Pref::noHardwareFound);
        flag("isWysiwygEnabled", &HL40Pref::isWysiwygEnabled);
        flag("showSuperBWwarningIcon", &HL40Pref::showSuperBWwarningIcon);
        flag("hdmiCalibrationFileFound", &HL40Pref::hdmiCalibrationFileFound);
        return t;
    }();
    return &table;
}

