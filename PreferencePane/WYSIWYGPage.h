// The WYSIWYG tab: the display mode of the desktop-to-video output, scale to fit and alpha only ("wysiwyg").
#pragma once

#include "PageObject.h"

#include "PreferenceDictWysiwyg.h"

class NSMenu;

class WYSIWYGPage : public PageObject {
public:
    void getDefaultValues() override;
    bool setDefaultValues() override;
    void getDefaultValuesFromDictionary(NSDictionary* section);

    unsigned videoModeIndex() const { return m_videoModeIndex; }
    void setVideoModeIndex(unsigned value);
    bool scaleToFit() const { return m_scaleToFit; }
    void setScaleToFit(bool value);
    bool alphaOnly() const { return m_alphaOnly; }
    void setAlphaOnly(bool value);

    // The playback SDK's display modes offered for desktop output (flag 0), each item tagged with its index in
    // the SDK's list; nil when the SDK could not be opened (another program holds the audio).
    static NSMenu* displayModeMenu();

    const NSPropertyTable* propertyTable() const override;

private:
    void apply(unsigned mode, bool scaleToFit, bool alphaOnly);

    CPreferenceDictWysiwyg m_wysiwygDict;
    unsigned m_videoModeIndex = 0;
    bool m_scaleToFit = false;
    bool m_alphaOnly = false;
};
