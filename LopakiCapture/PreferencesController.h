// Loads, checks and saves the capture settings in the application's defaults domain, and the per-track volumes.
#pragma once

#include "Preferences.h"

#include <functional>

class NSUserDefaults;

class PreferencesController {
public:
    static constexpr const char* kDomain = "com.velnor.kdt.Lopaki_Capture";

    PreferencesController();

    // The application's defaults, with the registered defaults in place.
    static NSUserDefaults* userDefaults();

    void loadUserDefaults();
    void saveUserDefaults();
    void saveVolume(float value, int track);
    float loadVolumeForTrack(int track);
    static std::string trackToString(int track);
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
    // Discards the edits: reloads the stored settings and re-runs the action of each immediate setting that changed.
    void cancelPreferences();

private:
    Preferences m_capturePreferences;
    bool m_isTesk = false;
    ImmediateActions m_actions;
};
