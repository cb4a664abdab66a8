// The frames the host makes (PPix): a timeline picture in the first pixel format of a request it can make.
#pragma once

#include "Pixels.h"

#include <PremiereHost/PlayerInterface.h>

#include <atomic>

struct PlayerPPix {
    uint32_t format = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t rowBytes = 0;
    int64_t frameNumber = 0;
    int32_t renderMilliseconds = 0;
    std::vector<uint8_t> pixels;
};

namespace PremiereHost {

// Frames not yet disposed, for the log's last line.
extern std::atomic<int64_t> g_framesAlive;

// The picture of the timeline at `time` in the first format of the list the host makes, at the rectangle's size
// (right - left by bottom - top). Null for no usable format or an empty rectangle.
PlayerPPix* makeTimelineFrame(PlayerTime time, const uint32_t* formats, int32_t formatCount, const PlayerRect16& rect);
// A frame of the given format and size showing that frame number.
PlayerPPix* makeNumberedFrame(int64_t frameNumber, uint32_t format, int32_t width, int32_t height);
void disposeFrame(PlayerPPix* frame);
// The numbered pattern: the frame number in large digits at the top left, a colour and a bar that move with it.
void drawPattern(Picture& picture, int64_t frameNumber);

}  // namespace PremiereHost
