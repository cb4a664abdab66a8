// Frame conversion through libswscale, and the v210 packing it does not do itself.
#include "PixelTransfer.h"

#include "UyvyPacking.h"

#include <CoreVideo/CoreVideo.h>

#include <algorithm>

namespace QuickTimeLayer {

namespace {

// Converts a decoded frame into a caller's buffer, scaling it where the sizes differ. After the
// checks, transfer first offers 2vuy output to a direct packer; otherwise libswscale writes the
// packed formats straight into the buffer, and 10-bit 4:2:2 goes to m_planes, from which packV210
// fills the rows. The context and the planes are kept between calls, so two transfers must not run
// on one object at once.
AVPixelFormat ffmpegFormat(OSType format)
{
    switch (format) {
    case kCVPixelFormatType_422YpCbCr8: return AV_PIX_FMT_UYVY422;
    // This is the planar layout libswscale produces on the way, not the layout the caller
    // receives.
    case kCVPixelFormatType_422YpCbCr10: return AV_PIX_FMT_YUV422P10LE;
    case kCVPixelFormatType_32ARGB: return AV_PIX_FMT_ARGB;
    case kCVPixelFormatType_32BGRA: return AV_PIX_FMT_BGRA;
    default: return AV_PIX_FMT_NONE;
    }
}

void writeLittle32(uint8_t* p, uint32_t v)
{
    // Writing byte by byte fixes the order whatever the host's own, and needs no alignment of the
    // destination.
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

}  // namespace

PixelTransfer::~PixelTransfer() { sws_freeContext(m_context); }

bool PixelTransfer::supports(OSType format) { return ffmpegFormat(format) != AV_PIX_FMT_NONE; }

SwsContext* PixelTransfer::contextFor(const AVFrame* frame, AVPixelFormat target, int width, int height)
{
    // The same conversion as FFmpeg's own tools make by default, so that their output is the reference.
    m_context = sws_getCachedContext(m_context, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
        width, height, target, SWS_BICUBIC, nullptr, nullptr, nullptr);
    // The cached call reuses the old context if the parameters match and otherwise frees it, so
    // its result must replace the member, even when it is null.
    return m_context;
}

OSErr PixelTransfer::transfer(const AVFrame* frame, OSType format, uint8_t* base, size_t rowBytes, int width, int height)
{
    AVPixelFormat target = ffmpegFormat(format);
    // A negative width is raised to 0 first, as the cast would make it a huge size; the check
    // below then refuses it.
    size_t needed = HL40PixelFormatBytesPerRow(format, static_cast<size_t>(std::max(width, 0)));
    if (target == AV_PIX_FMT_NONE || !base || width <= 0 || height <= 0 || rowBytes < needed)
        return paramErr;
    // When the direct packer declines the frame, the conversion goes on through libswscale.
    if (format == kCVPixelFormatType_422YpCbCr8 && packUyvyFrom10BitPlanes(frame, base, rowBytes, width, height))
        return noErr;
    if (!contextFor(frame, target, width, height))
        return codecErr;
    if (format != kCVPixelFormatType_422YpCbCr10) {
        uint8_t* planes[4] = {base, nullptr, nullptr, nullptr};
        int strides[4] = {static_cast<int>(rowBytes), 0, 0, 0};
        sws_scale(m_context, frame->data, frame->linesize, 0, frame->height, planes, strides);
        return noErr;
    }
    // An odd width rounds up: 5 pixels need 3 samples of each chroma. Two such rows take (5 + 2 *
    // 3) * 2 = 22 samples in all.
    size_t chromaWidth = (static_cast<size_t>(width) + 1) / 2;
    m_planes.resize((static_cast<size_t>(width) + 2 * chromaWidth) * static_cast<size_t>(height));
    uint16_t* y = m_planes.data();
    uint16_t* cb = y + static_cast<size_t>(width) * height;
    uint16_t* cr = cb + chromaWidth * height;
    uint8_t* planes[4] = {reinterpret_cast<uint8_t*>(y), reinterpret_cast<uint8_t*>(cb), reinterpret_cast<uint8_t*>(cr), nullptr};
    // Strides count bytes, and each sample has two.
    int strides[4] = {width * 2, static_cast<int>(chromaWidth * 2), static_cast<int>(chromaWidth * 2), 0};
    sws_scale(m_context, frame->data, frame->linesize, 0, frame->height, planes, strides);
    packV210(base, rowBytes, width, height);
    return noErr;
}

// Six pixels in four little-endian words: Cb Y Cr, Y Cb Y, Cr Y Cb, Y Cr Y (10 bits each, lowest first). Samples
// past the row's end are zero, as FFmpeg's own packer leaves them.
void PixelTransfer::packV210(uint8_t* base, size_t rowBytes, int width, int height)
{
    size_t chromaWidth = (static_cast<size_t>(width) + 1) / 2;
    const uint16_t* yPlane = m_planes.data();
    const uint16_t* cbPlane = yPlane + static_cast<size_t>(width) * height;
    const uint16_t* crPlane = cbPlane + chromaWidth * height;
    for (int row = 0; row < height; ++row) {
        const uint16_t* y = yPlane + static_cast<size_t>(row) * width;
        const uint16_t* cb = cbPlane + static_cast<size_t>(row) * chromaWidth;
        const uint16_t* cr = crPlane + static_cast<size_t>(row) * chromaWidth;
        // The mask keeps a sample within its 10 bits, so it cannot spill into its neighbour in the
        // word.
        auto Y = [&](int i) -> uint32_t { return i < width ? y[i] & 0x3FF : 0; };
        auto B = [&](int i) -> uint32_t { return static_cast<size_t>(i) < chromaWidth ? cb[i] & 0x3FF : 0; };
        auto R = [&](int i) -> uint32_t { return static_cast<size_t>(i) < chromaWidth ? cr[i] & 0x3FF : 0; };
        uint8_t* out = base + static_cast<size_t>(row) * rowBytes;
        // Clears the padding after the last group too, which the loop below does not reach.
        std::fill(out, out + rowBytes, 0);
        // A group is written whole even when the row ends inside it. A width of 8 takes two
        // groups, 32 bytes; the second starts at x = 6, c = 3 and holds two real Y, one Cb and one
        // Cr, the rest zero.
        for (int x = 0; x < width; x += 6, out += 16) {
            int c = x / 2;
            writeLittle32(out, B(c) | Y(x) << 10 | R(c) << 20);
            writeLittle32(out + 4, Y(x + 1) | B(c + 1) << 10 | Y(x + 2) << 20);
            writeLittle32(out + 8, R(c + 1) | Y(x + 3) << 10 | B(c + 2) << 20);
            writeLittle32(out + 12, Y(x + 4) | R(c + 2) << 10 | Y(x + 5) << 20);
        }
    }
}

}  // namespace QuickTimeLayer
