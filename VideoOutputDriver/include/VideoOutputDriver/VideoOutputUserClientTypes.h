// The video output driver's user client as programs see it: its selectors, its frame record and its messages.
#pragma once

#include <stddef.h>
#include <stdint.h>

// The frame record of selectors 3, 4, 5 and 9: a protocol with programs built separately.
struct VideoBuffer {
    uint64_t address;
    uint32_t rowBytes;
    uint32_t frameNumber;
    uint32_t format;
    uint16_t width;
    uint16_t height;
    uint32_t noTimeBase;
    uint32_t reserved;
};

static_assert(sizeof(VideoBuffer) == 32);
static_assert(offsetof(VideoBuffer, rowBytes) == 8 && offsetof(VideoBuffer, frameNumber) == 12);
static_assert(offsetof(VideoBuffer, format) == 16 && offsetof(VideoBuffer, width) == 20);
static_assert(offsetof(VideoBuffer, height) == 22 && offsetof(VideoBuffer, noTimeBase) == 24);
static_assert(offsetof(VideoBuffer, reserved) == 28);

// Vendor-specific IOKit messages 0x666 to 0x668.
constexpr uint32_t kVideoOutputAudioCompletionMessage = 0xE3FF8666;
constexpr uint32_t kVideoOutputVideoCompletionMessage = 0xE3FF8667;
constexpr uint32_t kVideoOutputFrameClockMessage = 0xE3FF8668;

enum VideoOutputSelector : uint32_t {
    kVideoOutputGetBufferVideoModeCount = 0,
    kVideoOutputGetBufferVideoModeInfo = 1,
    kVideoOutputSetBufferVideoMode = 2,
    kVideoOutputPrepareBuffer = 3,
    kVideoOutputPlayBuffer = 4,
    kVideoOutputReleaseBuffer = 5,
    kVideoOutputGetClockSDK = 6,
    kVideoOutputPlayAtSDK = 7,
    kVideoOutputStopSDK = 8,
    kVideoOutputAddVideoFrameSDK = 9,
    kVideoOutputAddAudioSamplesSDK = 10,
    kVideoOutputGetNumberOfQueuedVideoFramesSDK = 11,
    kVideoOutputGetNumberOfQueuedAudioSamplesSDK = 12,
    kVideoOutputGetMaxNumberOfVideoFramesSDK = 13,
    kVideoOutputGetMaxNumberOfAudioSamplesSDK = 14,
    kVideoOutputGetNumberOfAudioChannelsSDK = 15,
    kVideoOutputTakeAudioExclusiveAccess = 16,
    kVideoOutputNumberOfMethods = 17,
};
