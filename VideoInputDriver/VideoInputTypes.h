// Records and enumerations the video input driver shares with its user client and the capturing program.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <DriverHelpers/TimecodeData.h>

#include <VideoInputDriver/VideoInputMessages.h>

// One frame handed to the client; crosses into user space as selector 0's output.
struct CompressDoneFrameInfo {
    uint64_t frameAddress;  // inside the client's mapping of the ring; 0: no frame
    uint32_t frameSize;
    uint32_t repeatCount;  // 0xFFFFFFFF: one dropped frame, no picture
    uint32_t framesReady;
    uint32_t dropThisFrame;
    com_velnor_kdt_DriverHelpers::TimecodeData timecode;
    // The board clock stamp of the frame's vertical sync: its identity, which only moves on from frame to frame
    // (0 with a drop marker).
    uint32_t frameTimeStamp;
    uint32_t reserved;
};

static_assert(sizeof(CompressDoneFrameInfo) == 64);
static_assert(offsetof(CompressDoneFrameInfo, frameSize) == 8 && offsetof(CompressDoneFrameInfo, repeatCount) == 12 &&
              offsetof(CompressDoneFrameInfo, framesReady) == 16 &&
              offsetof(CompressDoneFrameInfo, dropThisFrame) == 20 && offsetof(CompressDoneFrameInfo, timecode) == 24 &&
              offsetof(CompressDoneFrameInfo, frameTimeStamp) == 56);

constexpr uint32_t kDroppedFrameMarker = 0xFFFFFFFF;

// The QuickTime rectangle of selectors 3 and 4.
struct Rect {
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
};

static_assert(sizeof(Rect) == 8);

enum VideoInputUserClienProcAmpEnum : uint32_t {
    kVideoInputProcAmpBrightness = 0,
    kVideoInputProcAmpHue = 1,
    kVideoInputProcAmpSaturation = 2,
    kVideoInputProcAmpContrast = 3,
    kVideoInputProcAmpCount = 4,  // 4 to 6 exist but are refused
};

constexpr uint32_t kVideoInputNumberOfMethods = 13;
constexpr uint32_t kVideoInputHostBufferCount = 30;
constexpr uint32_t kVideoInputLocalSurfaceCount = 5;
