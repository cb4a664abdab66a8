// The playback SDK's function interface: what media programs call to play frames and audio out through the box.
#pragma once

#include <stdint.h>

#include "VideoStandardStrings.h"

// Called on the SDK's notification thread.
typedef void (*SDKNotificationCallback)(void* context);

// One display mode as a program sees it.
struct SDisplayModeVelnorSDK {
    char name[128];
    uint32_t width;
    uint32_t height;
    double refreshRate;
    uint32_t flag;  // 0 when the mode's pixel format is 2, else 1
};

static_assert(sizeof(SDisplayModeVelnorSDK) == 152);

extern "C" {
bool openVelnorSDK();
bool openVelnorSDKWithoutAudio();
bool closeVelnorSDK();
bool getClockTickVelnorSDK(uint64_t* tick, uint32_t* ticksPerFrame);
bool playAtVelnorSDK(uint64_t tick, bool playVideo, bool playAudio);
bool stopVelnorSDK();
bool addVideoFrameVelnorSDK(uint8_t* data, int width, int height, int rowBytes, bool* starving);
bool addAudioSamplesVelnorSDK(uint8_t* data, int sampleFrames, bool* starving);
bool getMaxNumberOfVideoFramesVelnorSDK(uint32_t* out);
bool getMaxNumberOfAudioSamplesVelnorSDK(uint32_t* out);
bool getNumberOfAudioChannels(uint32_t* out);
bool getNumberOfQueuedVideoFramesVelnorSDK(uint32_t* out);
bool getNumberOfQueuedAudioSamplesVelnorSDK(uint32_t* out);
const char* getProductNameVelnorSDK();
const char* getSoftwareVersionVelnorSDK();
bool getNumberOfDisplayModesVelnorSDK(uint32_t* out);
bool getDisplayModeVelnorSDK(uint32_t index, SDisplayModeVelnorSDK* mode);
bool setDisplayModeVelnorSDK(uint32_t index);
bool registerForAudioCompletionVelnorSDK(SDKNotificationCallback callback, void* context);
bool registerForVideoCompletionVelnorSDK(SDKNotificationCallback callback, void* context);
bool registerForFrameClockVelnorSDK(SDKNotificationCallback callback, void* context);
}
