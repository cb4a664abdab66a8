// The wysiwyg section's getters with their defaults, and its setters.
#include "PreferenceDictWysiwyg.h"

#include "PreferenceKeys.h"
#include "SectionValues.h"

// Stores a video format number and two display flags in one section, reading 0 or false for
// whatever is not stored.
CPreferenceDictWysiwyg::CPreferenceDictWysiwyg() : CPreferenceDict(g_strSectionKeyNameWysiwyg) {}

void CPreferenceDictWysiwyg::getVideoFormat(int& value)
{
    // The format is a plain int with no enum behind it here, so a stored number reaches the caller
    // unchecked.
    int32OrDefault(*this, g_strValueKeyNameWysiwygVideoFormat, 0, value);
}

void CPreferenceDictWysiwyg::setVideoFormat(int value)
{
    setInt32(g_strValueKeyNameWysiwygVideoFormat, value);
}

void CPreferenceDictWysiwyg::getScaleToFit(bool& value)
{
    boolOrDefault(*this, g_strValueKeyNameWysiwygScaleToFit, false, value);
}

void CPreferenceDictWysiwyg::setScaleToFit(bool value)
{
    setBool(g_strValueKeyNameWysiwygScaleToFit, value);
}

void CPreferenceDictWysiwyg::getAlphaOnly(bool& value)
{
    // Read independently of scale-to-fit; both flags can be true together.
    boolOrDefault(*this, g_strValueKeyNameWysiwygAlphaOnly, false, value);
}

void CPreferenceDictWysiwyg::setAlphaOnly(bool value)
{
    setBool(g_strValueKeyNameWysiwygAlphaOnly, value);
}
