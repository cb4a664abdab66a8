// Pictures in the host's pixel formats: read into 8-bit Y'CbCr with alpha, scaled, written back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace PremiereHost {

struct Yuva {
    uint8_t y, cb, cr, a;
};

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<Yuva> pixels;
    Picture() = default;
    Picture(int w, int h, Yuva fill) : width(w), height(h), pixels(size_t(w) * size_t(h), fill) {}
    Yuva& at(int x, int y) { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    const Yuva& at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

// "VUYA" as text, for the log.
std::string fourCCText(uint32_t format);
bool isSupportedFormat(uint32_t format);
// Bytes of one row without padding; 0 for an unsupported format or a width below 1.
int32_t minimumRowBytes(uint32_t format, int32_t width);
// `rec709` chooses the matrix between RGB and Y'CbCr (bgra only).
bool readPicture(uint32_t format, int32_t width, int32_t height, int32_t rowBytes, const uint8_t* src, bool rec709,
                 Picture& out);
bool writePicture(const Picture& picture, uint32_t format, int32_t rowBytes, uint8_t* dst, bool rec709);
// Nearest pixel.
Picture scaledPicture(Picture picture, int32_t width, int32_t height);
bool isRec709Format(uint32_t format);

}  // namespace PremiereHost
