// The pane's principal class: watches for boxes to arrive and go, connects to the box's hardware-information
// and user-settings services, shows the tabs its edition and state allow, loads every page (which sends the
// stored settings to the box) and steps aside while an HDMI monitor calibration runs.
#pragma once

#include <IOKit/IOKitLib.h>
#include <PreferencePanes/PreferencePanes.h>

#include <memory>

class AudioOutputPage;
class CaptioningPage;
class DeviceWatcher;
class GeneralPage;
class GenlockPage;
class InformationPage;
class InputsPage;
class PaneFlags;
class VideoOutputPage;
class VlnDeviceFinder;
class WYSIWYGPage;

class HL40Pref : public NSPreferencePane {
public:
    explicit HL40Pref(NSBundle* bundle);
    ~HL40Pref() override;

    void awakeFromNib() override;

    void start();
    void stop();
    void updateUI();
    void setLogo();
    void calibrationCheck();
    void startAfterCalibration();
    void stopForCalibration();
    void setSuperBWWarning();
    void showNoPlistWarningMessage();
    void showSuperBwEnabledWarningMessage();
    void logoClicked();
    void videoInputSourceHasChanged();
    void audioInputSourceHasChanged();
    void resetHDelay();
    void resetVDelay();

    // Settings export and import, the host plug-in cache edit and the utilities' launches.
    void save();
    void open();
    void writeToPlistAdobe();
    void launchFirmwareUpdater();
    void launchHDMICalibrationApp();
    // Applies a settings file's sections through the pages; false (nothing sent) when the file's shape is not
    // that of a settings file.
    bool importSettingsFile(NSString* path);
    // Copies the connected box's settings domain file to `destination`, replacing it atomically.
    bool exportSettingsFile(NSString* destination);

    bool interfaceEnabled() const { return m_interfaceEnabled; }
    bool calibrationIsRunning() const { return m_calibrationIsRunning; }
    bool noHardwareFound() const { return m_noHardwareFound; }
    bool isWysiwygEnabled() const { return m_isWysiwygEnabled; }
    bool showSuperBWwarningIcon() const { return m_showSuperBWwarningIcon; }
    bool hdmiCalibrationFileFound() const { return m_hdmiCalibrationFileFound; }

    InformationPage* infoPage() const { return m_infoPage; }
    GenlockPage* genPage() const { return m_genPage; }
    InputsPage* inPage() const { return m_inPage; }
    VideoOutputPage* videoOutPage() const { return m_videoOutPage; }
    AudioOutputPage* audioOutPage() const { return m_audioOutPage; }
    GeneralPage* generalPage() const { return m_generalPage; }
    CaptioningPage* captioningPage() const { return m_captioningPage; }
    WYSIWYGPage* wysiwygPage() const { return m_wysiwygPage; }
    NSTabView* tabView() const { return m_tabView; }
    NSButton* logoButton() const { return m_logoButtonCell; }
    NSPopUpButton* videoModePopUpButton() const { return m_videoModePopUpButton; }
    NSMenuItem* scaleItem(unsigned target) const { return m_scaleItems[target]; }
    uint32_t userSettingsConnection() const { return m_userSettingsConnection; }
    uint32_t hardwareInfoConnection() const { return m_hardwareInfoConnection; }

    const NSPropertyTable* propertyTable() const override;

private:
    struct Lifeline;
    // The "start" steps that reach the box: the finders and both connections; false when the box cannot be
    // reached, is in safe mode or waits for a power cycle.
    bool connect();
    void disconnect();
    void setFlag(const char* key, bool& flag, bool value);
    void setNoHardwareFound(bool none);
    void removeSettingsTabs();
    void addSettingsTabs();
    void fillDisplayModes();
    void userSettingsServiceAppeared();
    void deviceTerminated(io_service_t service);
    bool calibrationFileExists() const;
    void buildInterface();
    NSView* buildInformationView();
    NSView* buildGeneralView();
    NSView* buildGenlockView();
    NSView* buildInputsView();
    NSView* buildVideoOutputView();
    NSView* buildAudioOutputView(int variant);
    NSView* buildCaptioningView();
    NSView* buildWysiwygView();
    void addTab(NSTabViewItem*& item, const char* label, NSView* view);

    bool m_uiSetupIsDone = false;
    bool m_interfaceEnabled = false;
    bool m_calibrationIsRunning = true;
    bool m_noHardwareFound = true;
    bool m_isWysiwygEnabled = false;
    bool m_showSuperBWwarningIcon = true;
    bool m_hdmiCalibrationFileFound = false;

    std::unique_ptr<DeviceWatcher> m_matchThread;
    std::unique_ptr<DeviceWatcher> m_terminateThread;
    std::shared_ptr<Lifeline> m_lifeline;
    NSRef<PaneFlags> m_flags;
    VlnDeviceFinder* m_userSettingsDeviceFinder = nullptr;
    VlnDeviceFinder* m_hardwareInfoDeviceFinder = nullptr;
    uint32_t m_userSettingsConnection = 0;
    uint32_t m_hardwareInfoConnection = 0;
    NSRef<NSTimer> m_calibrationChekTimer;

    InformationPage* m_infoPage;
    GenlockPage* m_genPage;
    InputsPage* m_inPage;
    VideoOutputPage* m_videoOutPage;
    AudioOutputPage* m_audioOutPage;
    GeneralPage* m_generalPage;
    CaptioningPage* m_captioningPage;
    WYSIWYGPage* m_wysiwygPage;

    NSButton* m_logoButtonCell = nullptr;
    NSImageView* m_alertImage = nullptr;
    NSButton* m_launchFirmwareUpdaterButton = nullptr;
    NSMenuItem* m_scaleItems[4] = {};
    NSPopUpButton* m_videoModePopUpButton = nullptr;
    NSTabView* m_tabView = nullptr;
    NSTabViewItem* m_generalTab = nullptr;
    NSTabViewItem* m_genlockTab = nullptr;
    NSTabViewItem* m_avInputTab = nullptr;
    NSTabViewItem* m_videoOutputTab = nullptr;
    NSTabViewItem* m_audioOutputTab = nullptr;
    NSTabViewItem* m_audioOutputWXTab = nullptr;
    NSTabViewItem* m_audioOutputQETab = nullptr;
    NSTabViewItem* m_captioningTab = nullptr;
    NSTabViewItem* m_wysiwygTab = nullptr;
    std::vector<NSRef<NSObject>> m_views;  // the tab items and views built in awakeFromNib
};
