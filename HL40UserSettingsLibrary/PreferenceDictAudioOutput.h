// The audio output section: which playback pair each output pair carries, and the HDMI channel count.
#pragma once

#include "PreferenceDict.h"

#include <QuarnheimDriver/HL40UserSettings.h>

// Gives typed access to the audio output settings on top of the storage in CPreferenceDict. Each
// routing call moves one connector's pairs together: two for AES/EBU, four for analog, four for
// HDMI and eight for SDI, with the getters writing into the caller's references. The settings
// tests load the section with loadFromPreferenceKey before they call a getter.
class CPreferenceDictAudioOutput : public CPreferenceDict {
public:
    using AudioPairSelectorEnum = com_velnor_kdt_HL40UserSettings::AudioPairSelectorEnum;

    CPreferenceDictAudioOutput();

    void isRoutingTableEnabled(bool& value);
    void enableRoutingTable(bool value);
    void getAesEbuLevelAdjustement(bool& value);
    void setAesEbuLevelAdjustement(bool value);
    // With nothing stored, the file format test expects each pair to carry its own number counted
    // from 0: pair1 reads 0 and pair2 reads 1.
    void getAesEbuRouting(AudioPairSelectorEnum& pair1, AudioPairSelectorEnum& pair2);
    void setAesEbuRouting(AudioPairSelectorEnum pair1, AudioPairSelectorEnum pair2);
    void getAnalogRouting(AudioPairSelectorEnum& pair1, AudioPairSelectorEnum& pair2, AudioPairSelectorEnum& pair3,
                          AudioPairSelectorEnum& pair4);
    void setAnalogRouting(AudioPairSelectorEnum pair1, AudioPairSelectorEnum pair2, AudioPairSelectorEnum pair3,
                          AudioPairSelectorEnum pair4);
    // The file names pair n after channels 2n-1 and 2n, so pair8 is stored as sdi_routing_15_16
    // and defaults to 7.
    void getSDIRouting(AudioPairSelectorEnum& pair1, AudioPairSelectorEnum& pair2, AudioPairSelectorEnum& pair3,
                       AudioPairSelectorEnum& pair4, AudioPairSelectorEnum& pair5, AudioPairSelectorEnum& pair6,
                       AudioPairSelectorEnum& pair7, AudioPairSelectorEnum& pair8);
    void setSDIRouting(AudioPairSelectorEnum pair1, AudioPairSelectorEnum pair2, AudioPairSelectorEnum pair3,
                       AudioPairSelectorEnum pair4, AudioPairSelectorEnum pair5, AudioPairSelectorEnum pair6,
                       AudioPairSelectorEnum pair7, AudioPairSelectorEnum pair8);
    void getHDMIRouting(AudioPairSelectorEnum& pair1, AudioPairSelectorEnum& pair2, AudioPairSelectorEnum& pair3,
                        AudioPairSelectorEnum& pair4);
    void setHDMIRouting(AudioPairSelectorEnum pair1, AudioPairSelectorEnum pair2, AudioPairSelectorEnum pair3,
                        AudioPairSelectorEnum pair4);
    // The file format test expects 8 when the key is absent.
    void getNumberOfActiveHDMIChannels(int& value);
    void setNumberOfActiveHDMIChannels(int value);
};
