// Loads, checks and saves the capture settings in the application's defaults domain, and the per-track volumes.
#pragma once

#include "Preferences.h"

#include <AppKit/NSGeometry.h>
#include <Foundation/NSObject.h>

#include <functional>

class NSButton;
class NSPopUpButton;
class NSTextField;
class NSUserDefaults;
class NSWindow;

class PreferencesController {
public:
    static constexpr const char* kDomain = "com.velnor.kdt.Lopaki_Capture";

    PreferencesController();
    ~PreferencesController();
    PreferencesController(const PreferencesController&) = delete;
    PreferencesController& operator=(const PreferencesController&) = delete;

    // The application's defaults, with the registered defaults in place.
    static NSUserDefaults* userDefaults();

    void loadUserDefaults();
    void saveUserDefaults();
    void saveVolume(float value, int track);
    float loadVolumeForTrack(int track);
    static std::string trackToString(int track);
    // The movie folder used until the person chooses one: "Movies" in the home folder.
    static std::string defaultMoviePath();
    // The frame grabs' folder until the person chooses another base: "Pictures" in the home folder.
    static std::string defaultFrameGrabFolder();
    void setIsTesk(bool flag);
    bool isTesk() const { return m_isTesk; }
    Preferences& capturePreferences() { return m_capturePreferences; }

    // The actions of the settings that act at once while the sheet is open (resolution, track count, anamorphic).
    struct ImmediateActions {
        std::function<void()> resolution;
        std::function<void()> numberOfAudioTracks;
        std::function<void()> anamorphic;
    };
    void setImmediateActions(ImmediateActions actions) { m_actions = std::move(actions); }
    // Performs the resolution control's action, as if its current item had been chosen.
    void activateCallbacks();
    // Discards the edits: reloads the stored settings, re-runs the action of each immediate setting that changed
    // and closes the sheet.
    void cancelPreferences(id sender = nullptr);

    // The sheet. Its track-count pop-up and anamorphic check box are also the capture window's controls.
    void makePreferenceWindow();
    void setMainWindow(NSWindow* window) { m_mainWindow = window; }
    void showPreferences(id sender);
    // Saves the sheet's values and closes it.
    void acceptPreferences(id sender);
    void selectMovieBaseFilePath(id sender);
    void selectFrameGrabBaseFilePath(id sender);
    // A folder from the open panel; the empty string when the panel is cancelled.
    static std::string showPathPanel();
    // Shows or hides the volume controls: the main window grows or shrinks by kVolumeControlHeight (moved down as
    // far as it would reach past the screen's top), and the window's content follows through the layout given.
    static constexpr double kVolumeControlHeight = 300;
    void setVolumeControlLayout(std::function<void(bool shown)> layout) { m_volumeControlLayout = std::move(layout); }
    void showHideVolumeControl(id sender);
    // The start number is editable only with the number suffix.
    void fileSuffixHasChanged(id sender);

    NSWindow* preferenceWindow() const { return m_preferenceWindow; }
    NSPopUpButton* resolutionButton() const { return m_resolutionButton; }
    NSPopUpButton* fileSuffixButton() const { return m_fileSuffixButton; }
    NSPopUpButton* numberOfAudioTrackButton() const { return m_numberOfAudioTrackButton; }
    NSButton* isSDAnamorphicButton() const { return m_isSDAnamorphicButton; }
    NSTextField* movieStartAtTextField() const { return m_movieStartAtTextField; }
    NSTextField* movieNameTextField() const { return m_movieNameTextField; }
    NSTextField* moviePathTextField() const { return m_moviePathTextField; }
    NSTextField* frameGrabPathTextField() const { return m_frameGrabPathTextField; }

private:
    void addRow(const char* label);
    NSPopUpButton* addPopUp(const char* label, std::initializer_list<const char*> items, SEL action);
    NSButton* addCheckBox(const char* title, SEL action);
    NSTextField* addTextField(const char* label, bool editable);
    NSButton* addButton(NSRect frame, const char* title, SEL action);
    void fillTrackCounts();
    // The sheet shows the settings; OK takes its values back.
    void updateControls();
    void readControls();
    void closeSheet();

    Preferences m_capturePreferences;
    NSWindow* m_mainWindow = nullptr;
    NSWindow* m_preferenceWindow = nullptr;
    NSPopUpButton* m_resolutionButton = nullptr;
    NSPopUpButton* m_fileSuffixButton = nullptr;
    NSPopUpButton* m_numberOfAudioTrackButton = nullptr;
    NSButton* m_isSDAnamorphicButton = nullptr;
    NSTextField* m_movieStartAtTextField = nullptr;
    bool m_isTesk = false;
    ImmediateActions m_actions;
    std::function<void(bool)> m_volumeControlLayout;
    // The sheet's other controls, and the next row's place while it is built.
    NSTextField* m_moviePathTextField = nullptr;
    NSTextField* m_movieNameTextField = nullptr;
    NSTextField* m_frameGrabPathTextField = nullptr;
    NSPopUpButton* m_frameGrabSuffixButton = nullptr;
    NSPopUpButton* m_frameGrabFormatButton = nullptr;
    NSButton* m_reportDroppedFramesButton = nullptr;
    NSButton* m_captureVideoOnlyButton = nullptr;
    double m_nextRow = 0;
};
