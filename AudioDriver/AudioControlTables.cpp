// The six controls of the audio device: left, right and mute on each engine (dB in 16.16 fixed point).
#include "AudioControlTables.h"

const AudioControlSpec g_audioControls[6] = {
    {true, false, kIOAudioControlChannelIDDefaultLeft, kIOAudioControlChannelNameLeft, IOFixed(0xFFEA8000), 0},
    {true, false, kIOAudioControlChannelIDDefaultRight, kIOAudioControlChannelNameRight, IOFixed(0xFFEA8000), 0},
    {true, true, kIOAudioControlChannelIDAll, kIOAudioControlChannelNameAll, 0, 0},
    {false, false, kIOAudioControlChannelIDDefaultLeft, kIOAudioControlChannelNameLeft, 0, 0x00168000},
    {false, false, kIOAudioControlChannelIDDefaultRight, kIOAudioControlChannelNameRight, 0, 0x00168000},
    {false, true, kIOAudioControlChannelIDAll, kIOAudioControlChannelNameAll, 0, 0},
};
