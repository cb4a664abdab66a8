// Core Image's image over QImage: pixels in, an affine transform applied at once, a bitmap out.
#include <QuartzCore/CIImage.h>

#include <AppKit/NSBitmapImageRep.h>

#include <QImage>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace {

// Rounds, then saturates: 278.4 gives 255 and -18.6 gives 0, where a bare cast would wrap to a
// wrong colour.
unsigned char clampByte(double value)
{
    return static_cast<unsigned char>(std::clamp(std::lround(value), 0L, 255L));
}

// One video-range Y'CbCr pixel as RGB, with the matrix of its picture size.
QRgb videoToRgb(int y, int cb, int cr, bool hd)
{
    // Video black is luma 16 and white 235, which scales to 254.9 and rounds to 255; chroma 128
    // means no colour.
    double luma = 1.164 * (y - 16), blue = cb - 128.0, red = cr - 128.0;
    if (hd)
        return qRgb(clampByte(luma + 1.793 * red), clampByte(luma - 0.213 * blue - 0.533 * red),
                    clampByte(luma + 2.112 * blue));
    return qRgb(clampByte(luma + 1.596 * red), clampByte(luma - 0.392 * blue - 0.813 * red),
                clampByte(luma + 2.017 * blue));
}

QImage from2vuy(const unsigned char* bytes, size_t bytesPerRow, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    bool hd = height >= 720;
    for (int row = 0; row < height; ++row) {
        const unsigned char* line = bytes + size_t(row) * bytesPerRow;
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(row));
        for (int x = 0; x < width; ++x) {
            // Two neighbours share four bytes and one chroma pair: x = 5 starts at byte 8, takes
            // its luma from byte 11 and its chroma from 8 and 10.
            const unsigned char* pair = line + (x / 2) * 4;
            out[x] = videoToRgb(pair[x % 2 ? 3 : 1], pair[0], pair[2], hd);
        }
    }
    return image;
}

}  // namespace

CIImage::CIImage(const QImage& image) : m_image(std::make_unique<QImage>(image)) {}

// Defined here because the header only declares QImage, and unique_ptr needs the whole type to
// delete it.
CIImage::~CIImage() = default;

CIImage* CIImage::imageWithBitmapData(NSData* data, size_t bytesPerRow, CGSize size, CIFormat format)
{
    int width = int(size.width), height = int(size.height);
    size_t bytesPerPixel = format == kCIFormat2vuy ? 2 : 4;
    // The stride test comes before the division, so bytesPerRow is not zero there. The last row
    // must be present at full stride: 4 by 2 BGRA pixels at stride 20 need 40 bytes, and 36 give
    // nil.
    if (!data || width <= 0 || height <= 0 || (format == kCIFormat2vuy && width % 2) ||
        bytesPerRow < size_t(width) * bytesPerPixel || data->length() / bytesPerRow < size_t(height))
        return nullptr;
    auto* bytes = static_cast<const unsigned char*>(data->bytes());
    QImage image;
    switch (format) {
    case kCIFormat2vuy: image = from2vuy(bytes, bytesPerRow, width, height); break;
    case kCIFormatBGRA8:
        // QImage only wraps the caller's bytes; copy() gives the image its own, so it can outlive
        // the data.
        image = QImage(bytes, width, height, qsizetype(bytesPerRow), QImage::Format_ARGB32).copy();
        break;
    case kCIFormatRGBA8:
        image = QImage(bytes, width, height, qsizetype(bytesPerRow), QImage::Format_RGBA8888).copy();
        break;
    case kCIFormatARGB8: {
        // Alpha comes first in these bytes, so each pixel is reassembled through qRgba.
        image = QImage(width, height, QImage::Format_ARGB32);
        for (int row = 0; row < height; ++row) {
            const unsigned char* in = bytes + size_t(row) * bytesPerRow;
            auto* out = reinterpret_cast<QRgb*>(image.scanLine(row));
            for (int x = 0; x < width; ++x)
                out[x] = qRgba(in[x * 4 + 1], in[x * 4 + 2], in[x * 4 + 3], in[x * 4]);
        }
        break;
    }
    default: return nullptr;
    }
    return NSAutoreleased<CIImage>(image);
}

// Pixels are resampled smoothly; only scales and translations keep an axis-aligned extent, which is all the
// programs apply.
CIImage* CIImage::imageByApplyingTransform(const NSAffineTransform* transform) const
{
    // Without a transform the result is still a new object over the same pixels.
    if (!transform)
        return NSAutoreleased<CIImage>(*m_image);
    NSAffineTransformStruct m = transform->transformStruct();
    QTransform scale(m.m11, m.m12, m.m21, m.m22, 0, 0);
    return NSAutoreleased<CIImage>(m_image->transformed(scale, Qt::SmoothTransformation));
}

CGRect CIImage::extent() const
{
    return NSMakeRect(0, 0, m_image->width(), m_image->height());
}

NSBitmapImageRep* NSBitmapImageRepWithCIImage(const CIImage* image)
{
    // Nil passes through, so a failed imageWithBitmapData yields a nil bitmap.
    return image ? NSAutoreleased<NSBitmapImageRep>(image->image()) : nullptr;
}
