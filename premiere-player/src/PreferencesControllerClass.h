// The player's settings dialog ("Properties"): the five values of the preferences block, bound to its controls by
// name, run modally; OK (tag 1) confirms, Cancel does not.
#pragma once

#include <Foundation/NSObject.h>

#include <cstdint>

class NSButton;
class NSWindow;

class PreferencesControllerClass : public NSObject {
public:
    PreferencesControllerClass();
    ~PreferencesControllerClass() override;

    // Runs the dialog; true when it ended with OK.
    bool entryEditIn(void* hostWindow);
    void okCancelButton(NSButton* button);
    void defaultAudioPrerollButton(id sender);
    void defaultAudioPostrollButton(id sender);

    bool reportDropFrame() const { return m_reportDropFrame; }
    void setReportDropFrame(bool on);
    bool postRollOnStop() const { return m_postRollOnStop; }
    void setPostRollOnStop(bool on);
    bool useSystemSound() const { return m_useSystemSound; }
    void setUseSystemSound(bool on);
    int32_t audioPostRoll() const { return m_audioPostRoll; }
    void setAudioPostRoll(int32_t frames);
    int32_t audioPreRoll() const { return m_audioPreRoll; }
    void setAudioPreRoll(int32_t frames);

    // A roll field's text or number as a whole number from 0; false for anything else.
    static bool rollValue(id value, int32_t& frames);

    const NSPropertyTable* propertyTable() const override;

private:
    bool loadProperties();
    void setFlag(bool& field, const char* key, bool on);
    void setRoll(int32_t& field, const char* key, int32_t frames);

    NSWindow* mWindow = nullptr;
    bool m_reportDropFrame = false;
    bool m_postRollOnStop = false;
    bool m_useSystemSound = false;
    int32_t m_audioPostRoll = 0;
    int32_t m_audioPreRoll = 0;
};
