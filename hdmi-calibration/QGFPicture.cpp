// QGF pictures into the '2vuy' frame buffer: 1080-line files fill a 1080-line frame, 720-line files sit centred in
// one, and other frames take the file as one continuous stream.
#include "QGFPicture.h"

#include <cstring>

namespace QGFPicture {

namespace {

constexpr int kSmallWidth = 1280;
constexpr int kSmallHeight = 720;
constexpr size_t kGroupPixels = 8;
constexpr size_t kGroupBytes = 24;  // 16 used, 8 skipped
constexpr size_t kUsedBytes = 16;

// `pixels` pixels (a multiple of 2) from the group stream at `in` to '2vuy' at `out`; the stream's bytes used.
size_t convertRun(const uint8_t* in, uint8_t* out, size_t pixels)
{
    size_t read = 0;
    for (size_t pair = 0; pair < pixels / 2; ++pair) {
        const uint8_t* p = in + read;
        out[0] = p[1];
        out[1] = p[0];
        out[2] = p[3];
        out[3] = p[2];
        out += 4;
        read += 4;
        if (read % kGroupBytes == kUsedBytes)
            read += kGroupBytes - kUsedBytes;
    }
    return read;
}

size_t streamBytes(size_t pixels)
{
    return (pixels + kGroupPixels - 1) / kGroupPixels * kGroupBytes;
}

bool isFullFrame(int width, int height)
{
    return width == kFullWidth && height == kFullHeight;
}

}  // namespace

bool is1080(size_t fileBytes)
{
    return fileBytes == k1080FileBytes;
}

size_t requiredBytes(size_t fileBytes, int width, int height)
{
    if (isFullFrame(width, height))
        return is1080(fileBytes) ? k1080FileBytes : kHeaderBytes + streamBytes(size_t(kSmallWidth) * kSmallHeight);
    return kHeaderBytes + streamBytes(size_t(width) * height);
}

void clearToBlack(uint8_t* buffer, size_t bytes)
{
    static const uint8_t kBlack[4] = {128, 16, 128, 16};
    for (size_t i = 0; i + 4 <= bytes; i += 4)
        memcpy(buffer + i, kBlack, 4);
}

void convertTo2vuy(const uint8_t* file, size_t fileBytes, uint8_t* buffer, int width, int height)
{
    const uint8_t* in = file + kHeaderBytes;
    if (!isFullFrame(width, height)) {
        convertRun(in, buffer, size_t(width) * height);
        return;
    }
    const bool full = is1080(fileBytes);
    const int rows = full ? kFullHeight : kSmallHeight;
    const int columns = full ? kFullWidth : kSmallWidth;
    const int top = full ? 0 : (kFullHeight - kSmallHeight) / 2;
    const int left = full ? 0 : (kFullWidth - kSmallWidth) / 2;
    if (!full)
        clearToBlack(buffer, size_t(kFullWidth) * kFullHeight * 2);
    const size_t rowBytes = streamBytes(size_t(columns));
    for (int row = 0; row < rows; ++row)
        convertRun(in + size_t(row) * rowBytes, buffer + (size_t(top + row) * kFullWidth + left) * 2, size_t(columns));
}

}  // namespace QGFPicture
