// Which of the box's display modes plays a sequence: size, frame rate, pixel aspect and the kind of scan its
// name tells.
#pragma once

#include "VelnorPlaybackSDK.h"

#include <cstdint>
#include <vector>

struct SequenceFormat {
    int32_t width;
    int32_t height;
    uint64_t pixelAspectNum;
    uint64_t pixelAspectDen;
    uint32_t fieldType;  // 0 progressive, 1 upper field first, 2 lower field first (NTSC, DV)
    float frameRate;
    bool dynamicPlayback;  // the host renders at half width
};

float aspectRatioFromMode(const SDisplayModeVelnorSDK& mode);
// The index to set: the best mode, else index 0.
uint32_t chooseDisplayMode(const std::vector<SDisplayModeVelnorSDK>& modes, const SequenceFormat& sequence);
