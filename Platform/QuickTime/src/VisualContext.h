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

// A buffer for the next image, of the context's format and size (the frame's own where the context gives none).
CVPixelBufferRef takeBuffer(QTVisualContextRef context, int frameWidth, int frameHeight);
// Makes the filled buffer the context's newest image (taking the caller's reference) and calls the
// image-available callback on this thread.
void publishImage(QTVisualContextRef context, CVPixelBufferRef buffer, int64_t time, TimeScale scale);
// Converts the frame into a buffer and publishes it.
OSErr deliverFrame(QTVisualContextRef context, const AVFrame* frame, int64_t time, TimeScale scale);

}  // namespace QuickTimeLayer
