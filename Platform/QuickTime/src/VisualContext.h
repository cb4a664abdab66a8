// Pixel-buffer visual contexts: where a movie renders its frames as CoreVideo pixel buffers.
#pragma once

#include "FFmpeg.h"
#include "PixelTransfer.h"

#include <QuickTime/Movies.h>

#include <atomic>
#include <mutex>

struct QTVisualContextRecord {
    std::atomic<long> references{1};
    std::mutex lock;
    CFDictionaryRef pixelBufferAttributes = nullptr;  // retained
    OSType format = 0;
    int width = 0;   // 0: the frame's own
    int height = 0;
    QTVisualContextImageAvailableCallback callback = nullptr;
    void* refCon = nullptr;
    CVPixelBufferRef newest = nullptr;
    bool isNew = false;
    CVTimeStamp newestTime{};
    QuickTimeLayer::PixelTransfer transfer;
};

namespace QuickTimeLayer {

// Converts the frame into a new pixel buffer, makes it the context's newest image and calls the image-available
// callback on this thread.
OSErr deliverFrame(QTVisualContextRef context, const AVFrame* frame, int64_t time, TimeScale scale);

}  // namespace QuickTimeLayer
