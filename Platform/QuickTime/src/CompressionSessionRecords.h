// The records behind compression sessions, their options, source frames and encoded frames.
#pragma once

#include "EncodedFrameBufferPool.h"

#include <QuickTime/Movies.h>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

struct ICMCompressionSessionOptionsRecord {
    std::atomic<long> references{1};
    std::optional<Fixed> expectedFrameRate;
    std::optional<int32_t> averageDataRate;
    std::vector<uint8_t> compressorSettings;  // empty: none
};

struct ICMCompressorSourceFrameRecord {
    std::atomic<long> references{1};
    CVPixelBufferRef buffer = nullptr;
    long displayNumber = 0;
    TimeValue64 displayTime = 0;
    TimeValue64 displayDuration = 0;
    ICMValidTimeFlags validTimeFlags = 0;
    TimeScale timeScale = 0;
};

struct ICMEncodedFrameRecord {
    std::atomic<long> references{1};
    ICMCompressionSessionRef session = nullptr;
    // Not cleared: the compressor writes what it emits, and clearing a frame's worth of bytes each frame costs
    // a compressor of large frames a good part of its time.
    std::unique_ptr<UInt8[]> buffer;
    ByteCount bufferSize = 0;
    std::shared_ptr<QuickTimeLayer::EncodedFrameBufferPool> pool;  // where the buffer goes back, of its session
    ByteCount dataSize = 0;
    TimeValue64 displayTime = 0;
    TimeValue64 duration = 0;
    ICMValidTimeFlags validTimeFlags = 0;
    MediaSampleFlags sampleFlags = 0;
    ICMFrameType frameType = kICMFrameType_Unknown;
    bool emitted = false;
    ICMCompressionSessionRef ownsSession = nullptr;  // retained once delivered
};

struct ICMCompressionSessionRecord {
    std::atomic<long> references{1};
    ComponentInstance compressor = nullptr;
    ImageDescriptionHandle description = nullptr;
    int width = 0, height = 0;
    TimeScale timeScale = 0;
    ICMCompressionSessionOptionsRef options = nullptr;
    ICMEncodedFrameOutputRecord output{};
    CFDictionaryRef compressorAttributes = nullptr;
    long nextDisplayNumber = 1;
    std::vector<ICMCompressorSourceFrameRef> outstanding;  // given to the compressor, not yet emitted
    ICMEncodedFrameRef held = nullptr;  // emitted, waiting for the next frame's time
    TimeValue64 lastDuration = 0;
    std::shared_ptr<QuickTimeLayer::EncodedFrameBufferPool> framePool =
        std::make_shared<QuickTimeLayer::EncodedFrameBufferPool>();
};
