// The six controls the audio device shows on its engines.
#pragma once

#include <IOKit/audio/IOAudioTypes.h>

struct AudioControlSpec {
    bool playback;  // else the capture engine
    bool mute;      // else a volume
    UInt32 channel;
    const char* name;
    IOFixed minDB;
    IOFixed maxDB;
};

extern const AudioControlSpec g_audioControls[6];
