// What the engine, its feeders and readers, and the preview tell the window controller. Each call arrives on the
// thread that makes it (see the comments); the controller moves every effect on windows to the main thread.
#pragma once

#include "AudioProcessing.h"

#include <cstdint>

class CIImage;
class DecompressedBuffer;

class ApplicationCallbackProtocol
{
public:
    virtual ~ApplicationCallbackProtocol() = default;

    // Command thread or a feeder's thread: a player error code (1, 2 or 7), followed by sendStopRequest.
    virtual void displayError(int32_t /*code*/) {}
    // Command thread or a feeder's thread: the controller answers with stop and a scrub to the current frame.
    virtual void sendStopRequest() {}
    // SDK notification thread, once per output frame (the playing mode: 1 playing, 3 scrubbing).
    virtual void updateLiveWindow(int32_t /*playingMode*/) {}
    // Video feeder thread: a frame sent to the box, with one hold for the receiver (releasePixelBuffer when done).
    virtual void sendBufferToLiveWindow(DecompressedBuffer* /*buffer*/) {}
    // Video feeder thread, before the first frame of a new size.
    virtual void setupLiveWindow(uint32_t /*width*/, uint32_t /*height*/, bool /*mode*/, float /*pixelAspectRatio*/) {}
    // Audio feeder thread: 16 level records.
    virtual void updateVuMeter(AudioVuMeterValueMono* /*values*/) {}
    // Video reader thread, command thread, or the caller of queueFrameGrabImage: the frame, not retained for the
    // receiver (it retains what it keeps).
    virtual void sendFrameGrab(CIImage* /*image*/) {}
    // SDK notification thread: the 0-based frame the preview took.
    virtual void updateCurrentFrameNumber(int64_t /*frameNumber*/) {}
};
