// The video input driver's user client as programs see it: its selectors, its frame record, its picture controls
// and its messages.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <DriverHelpers/TimecodeData.h>

enum VideoInputSelector : uint32_t {
    kVideoInputCompressDone = 0,
    kVideoInputReleaseCompressBuffer = 1,
    kVideoInputSetCompressionOnOff = 2,
    kVideoInputGetDigitizerRect = 3,
    kVideoInputGetMaxSrcRect = 4,
    kVideoInputGetNumberOfModes = 5,
    kVideoInputGetModeDescriptor = 6,
    kVideoInputSetVideoMode = 7,
    kVideoInputGetProcAmp = 8,
    kVideoInputSetProcAmp = 9,
    kVideoInputGetDefaultProcAmp = 10,
    kVideoInputGetPulldownRemovalStartOffset = 11,
    kVideoInputIsVaricamFlagValid = 12,
    kVideoInputNumberOfMethods = 13,
};

// One frame handed to the client, selector 0's output: a protocol with programs built separately.
struct CompressDoneFrameInfo {
    uint64_t frameAddress;  // inside the client's mapping of the ring; 0: no frame
    uint32_t frameSize;
    uint32_t repeatCount;  // kDroppedFrameMarker: one frame lost while the input was missing, no picture
    uint32_t framesReady;
    uint32_t dropThisFrame;
    com_velnor_kdt_DriverHelpers::TimecodeData timecode;
    // The board clock stamp of the frame's vertical sync: its identity, which only moves on from frame to frame
    // (0 with a drop marker).
    uint32_t frameTimeStamp;
    uint32_t reserved;
};

static_assert(sizeof(CompressDoneFrameInfo) == 64);
static_assert(offsetof(CompressDoneFrameInfo, frameAddress) == 0 && offsetof(CompressDoneFrameInfo, frameSize) == 8);
static_assert(offsetof(CompressDoneFrameInfo, repeatCount) == 12 && offsetof(CompressDoneFrameInfo, framesReady) == 16);
static_assert(offsetof(CompressDoneFrameInfo, dropThisFrame) == 20 && offsetof(CompressDoneFrameInfo, timecode) == 24);
static_assert(offsetof(CompressDoneFrameInfo, frameTimeStamp) == 56);

constexpr uint32_t kDroppedFrameMarker = 0xFFFFFFFF;

// The memory type a client maps the capture ring with.
constexpr uint32_t kVideoInputRingMemoryType = 1;

// The picture controls of selectors 8 to 10.
enum VideoInputUserClienProcAmpEnum : uint32_t {
    kVideoInputProcAmpBrightness = 0,
    kVideoInputProcAmpHue = 1,
    kVideoInputProcAmpSaturation = 2,
    kVideoInputProcAmpContrast = 3,
    kVideoInputProcAmpSharpness = 4,
    kVideoInputProcAmpBlackLevel = 5,
    kVideoInputProcAmpWhiteLevel = 6,
};

// The driver takes brightness to contrast; every proc-amp selector refuses the others.
constexpr uint32_t kVideoInputDriverProcAmpCount = kVideoInputProcAmpSharpness;

// Sent whenever selector 0 has something new to give (a frame landed in the ring, or a dropped-frame marker is
// pending), so that a client can wait for it rather than poll.
constexpr uint32_t kVideoInputFrameReadyMessage = 0xE3FF8670;
