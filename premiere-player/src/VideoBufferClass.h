// One frame buffer: pixels allocated once at the largest size and re-described for each use, with where the frame
// belongs on the timeline and in the output stream.
#pragma once

#include <PremiereHost/PlayerInterface.h>

#include <cstdint>
#include <list>
#include <memory>

class VideoThreadClass;

class VideoBufferClass {
public:
    static constexpr int32_t kUnanswered = int32_t(0xFFFFFFFF);

    VideoBufferClass(int32_t width, int32_t height, uint32_t pixelFormat, const PlayerPPixSuite* ppixSuite,
                     const PlayerImageProcessingSuite* imageProcSuite, VideoThreadClass* owner,
                     std::list<VideoBufferClass*>* freePool);

    // Bytes per row of a format (0 for none the buffers hold).
    static int32_t rowBytesFor(uint32_t pixelFormat, int32_t width);
    // Re-describes the buffer; false (with a log line) when the frame would not fit its pixels.
    bool describe(int32_t width, int32_t height, uint32_t pixelFormat);
    // Converts a host frame into the buffer at its size divided by downSampleFactor.
    bool fillWithVideoData(PlayerPPixHand frame, int32_t quality);
    bool fillWithVideoBuffer(const VideoBufferClass& source, int32_t quality);
    // One use ended; at none left the buffer goes back to its pool (callers hold the pool's lock).
    void releaseUse();
    void returnToPool();
    void clear() { isReadyToSend = isCanceled = false; }

    size_t capacity() const { return m_capacity; }
    uint8_t* data() { return m_data.get(); }
    const uint8_t* data() const { return m_data.get(); }

    const PlayerPPixSuite* ppixSuite;
    const PlayerImageProcessingSuite* imageProcSuite;
    VideoThreadClass* videoThreadPtr;
    bool isReadyToSend = false;
    bool isCanceled = false;
    int32_t requestID = kUnanswered;
    bool outputToHardware = true;
    bool outputToLiveWindow = true;
    int32_t width = 0;
    int32_t height = 0;
    int32_t downSampleFactor = 1;
    int32_t rowByte = 0;
    int32_t repeatCount = 0;
    int64_t seqPosInPrTime = 0;
    uint64_t streamTimeInFrames = 0;
    int32_t renderTimeInPrTime = 0;
    uint32_t pixelFormat = 0;
    std::list<VideoBufferClass*>* freeVideoPool;

private:
    std::unique_ptr<uint8_t[]> m_data;
    size_t m_capacity = 0;
};
