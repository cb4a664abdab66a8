// The audio_output section's getters with their defaults, and its setters.
#include "PreferenceDictAudioOutput.h"

#include "PreferenceKeys.h"
#include "SectionValues.h"

// Binds the object to the audio output section, so the getters and setters below name only the key
// within it.
CPreferenceDictAudioOutput::CPreferenceDictAudioOutput() : CPreferenceDict(g_strSectionKeyNameAudioOutput) {}

// The result comes back through the reference, and false is the default: routing stays off until a
// preference turns it on.
void CPreferenceDictAudioOutput::isRoutingTableEnabled(bool& value)
{
    boolOrDefault(*this, g_strValueKeyNameEnableRouting, false, value);
}

void CPreferenceDictAudioOutput::enableRoutingTable(bool value)
{
    setBool(g_strValueKeyNameEnableRouting, value);
}

void CPreferenceDictAudioOutput::getAesEbuLevelAdjustement(bool& value)
{
    boolOrDefault(*this, g_strValueKeyNameAesEbuLevelAdjustement, false, value);
}

void CPreferenceDictAudioOutput::setAesEbuLevelAdjustement(bool value)
{
    setBool(g_strValueKeyNameAesEbuLevelAdjustement, value);
}

// Each pair has a key and a default of its own, so one can come from the preferences while the
// other falls back. The defaults run in order, selector 0 for pair1 and 1 for pair2.
void CPreferenceDictAudioOutput::getAesEbuRouting(AudioPairSelectorEnum& pair1, AudioPairSelectorEnum& pair2)
{
    int32OrDefault(*this, g_strValueKeyNameAesEbuRouting1, 0, pair1);
    int32OrDefault(*this, g_strValueKeyNameAesEbuRouting2, 1, pair2);
}

// Writes both keys on each call, so a caller changing one pair must pass the other's current
// selector too. The two selectors are not compared, so the same one may be given twice.
void CPreferenceDictAudioOutput::setAesEbuRouting(AudioPairSelectorEnum pair1, AudioPairSelectorEnum pair2)
{
    // The enum is stored by its number, so renumbering AudioPairSelectorEnum would change what
    // already stored preferences mean.
    setInt32(g_strValueKeyNameAesEbuRouting1, int(pair1));
    setInt32(g_strValueKeyNameAesEbuRouting2, int(pair2));
}

// The defaults count up from zero while the parameters count from one: pair3 falls back to
// selector 2, pair4 to 3.
void CPreferenceDictAudioOutput::getAnalogRouting(AudioPairSelectorEnum& pair1, AudioPairSelectorEnum& pair2,
                                                  AudioPairSelectorEnum& pair3, AudioPairSelectorEnum& pair4)
{
    int32OrDefault(*this, g_strValueKeyNameAnalogRouting1, 0, pair1);
    int32OrDefault(*this, g_strValueKeyNameAnalogRouting2, 1, pair2);
    int32OrDefault(*this, g_strValueKeyNameAnalogRouting3, 2, pair3);
    int32OrDefault(*this, g_strValueKeyNameAnalogRouting4, 3, pair4);
}

// The parameter's position decides the key it lands in. All four share one type, so the compiler
// cannot catch two swapped arguments.
void CPreferenceDictAudioOutput::setAnalogRouting(AudioPairSelectorEnum pair1, AudioPairSelectorEnum pair2,
                                                  AudioPairSelectorEnum pair3, AudioPairSelectorEnum pair4)
{
    setInt32(g_strValueKeyNameAnalogRouting1, int(pair1));
    setInt32(g_strValueKeyNameAnalogRouting2, int(pair2));
    setInt32(g_strValueKeyNameAnalogRouting3, int(pair3));
    setInt32(g_strValueKeyNameAnalogRouting4, int(pair4));
}

// Same scheme over eight pairs, with defaults 0 to 7. A default must stay one below its pair's
// number to keep the straight-through order, in which no two pairs share a selector.
void CPreferenceDictAudioOutput::getSDIRouting(AudioPairSelectorEnum& pair1, AudioPairSelectorEnum& pair2,
                                               AudioPairSelectorEnum& pair3, AudioPairSelectorEnum& pair4,
                                               AudioPairSelectorEnum& pair5, AudioPairSelectorEnum& pair6,
                                               AudioPairSelectorEnum& pair7, AudioPairSelectorEnum& pair8)
{
    int32OrDefault(*this, g_strValueKeyNameSdiRouting1, 0, pair1);
    int32OrDefault(*this, g_strValueKeyNameSdiRouting2, 1, pair2);
    int32OrDefault(*this, g_strValueKeyNameSdiRouting3, 2, pair3);
    int32OrDefault(*this, g_strValueKeyNameSdiRouting4, 3, pair4);
    int32OrDefault(*this, g_strValueKeyNameSdiRouting5, 4, pair5);
    int32OrDefault(*this, g_strValueKeyNameSdiRouting6, 5, pair6);
    int32OrDefault(*this, g_strValueKeyNameSdiRouting7, 6, pair7);
    int32OrDefault(*this, g_strValueKeyNameSdiRouting8, 7, pair8);
}

// Eight separate writes, in the order getSDIRouting reads them; a key changed here must change
// there as well, or the stored selector is no longer read back.
void CPreferenceDictAudioOutput::setSDIRouting(AudioPairSelectorEnum pair1, AudioPairSelectorEnum pair2,
                                               AudioPairSelectorEnum pair3, AudioPairSelectorEnum pair4,
                                               AudioPairSelectorEnum pair5, AudioPairSelectorEnum pair6,
                                               AudioPairSelectorEnum pair7, AudioPairSelectorEnum pair8)
{
    setInt32(g_strValueKeyNameSdiRouting1, int(pair1));
    setInt32(g_strValueKeyNameSdiRouting2, int(pair2));
    setInt32(g_strValueKeyNameSdiRouting3, int(pair3));
    setInt32(g_strValueKeyNameSdiRouting4, int(pair4));
    setInt32(g_strValueKeyNameSdiRouting5, int(pair5));
    setInt32(g_strValueKeyNameSdiRouting6, int(pair6));
    setInt32(g_strValueKeyNameSdiRouting7, int(pair7));
    setInt32(g_strValueKeyNameSdiRouting8, int(pair8));
}

// HDMI has keys apart from the analog ones, so the two outputs can be routed differently although
// their four defaults, 0 to 3, are the same.
void CPreferenceDictAudioOutput::getHDMIRouting(AudioPairSelectorEnum& pair1, AudioPairSelectorEnum& pair2,
                                                AudioPairSelectorEnum& pair3, AudioPairSelectorEnum& pair4)
{
    int32OrDefault(*this, g_strValueKeyNameHdmiRouting1, 0, pair1);
    int32OrDefault(*this, g_strValueKeyNameHdmiRouting2, 1, pair2);
    int32OrDefault(*this, g_strValueKeyNameHdmiRouting3, 2, pair3);
    int32OrDefault(*this, g_strValueKeyNameHdmiRouting4, 3, pair4);
}

void CPreferenceDictAudioOutput::setHDMIRouting(AudioPairSelectorEnum pair1, AudioPairSelectorEnum pair2,
                                                AudioPairSelectorEnum pair3, AudioPairSelectorEnum pair4)
{
    setInt32(g_strValueKeyNameHdmiRouting1, int(pair1));
    setInt32(g_strValueKeyNameHdmiRouting2, int(pair2));
    setInt32(g_strValueKeyNameHdmiRouting3, int(pair3));
    setInt32(g_strValueKeyNameHdmiRouting4, int(pair4));
}

// The default of 8 channels matches the four pairs that getHDMIRouting fills, at two channels a
// pair.
void CPreferenceDictAudioOutput::getNumberOfActiveHDMIChannels(int& value)
{
    int32OrDefault(*this, g_strValueKeyNameNumberOfActiveHdmiChannels, 8, value);
}

// The count is stored as given, with no range check here, and leaves the HDMI routing keys
// untouched.
void CPreferenceDictAudioOutput::setNumberOfActiveHDMIChannels(int value)
{
    setInt32(g_strValueKeyNameNumberOfActiveHdmiChannels, value);
}
