// Converts decoded frames into the pixel formats the layer hands out: '2vuy', 'v210', 32ARGB and 32BGRA.
#pragma once

#include "FFmpeg.h"

#include <vector>

namespace QuickTimeLayer {

class PixelTransfer {
public:
    PixelTransfer() = default;
    ~PixelTransfer();
    PixelTransfer(const PixelTransfer&) = delete;
    PixelTransfer& operator=(const PixelTransfer&) = delete;

    static bool supports(OSType format);
    // Scales to width x height when the frame's size differs. paramErr for a format it does not make or a
    // destination too small.
    OSErr transfer(const AVFrame* frame, OSType format, uint8_t* base, size_t rowBytes, int width, int height);

private:
    SwsContext* contextFor(const AVFrame* frame, AVPixelFormat target, int width, int height);
    void packV210(uint8_t* base, size_t rowBytes, int width, int height);

    SwsContext* m_context = nullptr;
    std::vector<uint16_t> m_planes;  // 4:2:2 10-bit planes on the way to v210
};

}  // namespace QuickTimeLayer
