// Bitmaps over QImage and their writers: Qt's for TIFF, BMP, JPEG and PNG, our encoders for GIF and JPEG 2000.
#include <AppKit/NSBitmapImageRep.h>

#include "ImageEncoders.h"

#include <AppKit/NSImage.h>
#include <Foundation/NSValue.h>

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <cstdio>

NSString* const NSImageCompressionFactor = NSSTR("NSImageCompressionFactor");

namespace {

double compressionFactor(NSDictionary* properties)
{
    // A missing dictionary, a missing key or a value that is not a number all give 1.0, the best
    // quality.
    auto* factor = properties ? dynamic_cast<NSNumber*>(properties->objectForKey(NSImageCompressionFactor)) : nullptr;
    // Out-of-range factors are pulled in: 1.7 becomes 1.0 and -1 becomes 0.0.
    return factor ? std::clamp(factor->doubleValue(), 0.0, 1.0) : 1.0;
}

bool writeWithQt(const QImage& image, const char* format, int quality, std::vector<unsigned char>& out)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // JPEG and BMP hold no alpha: the bitmap goes onto white first, as the platform's writers flatten it.
    QImage flat = image;
    // Tests only the first letter of the format name, so a new format starting with j or b would
    // be flattened as well.
    if (format[0] == 'j' || format[0] == 'b') {
        flat = QImage(image.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        // The painter is a temporary that ends with this statement, so the drawing is finished
        // before the image is saved.
        QPainter(&flat).drawImage(0, 0, image);
    }
    // A quality of -1 leaves the choice to Qt. On failure `out` is not touched.
    if (!flat.save(&buffer, format, quality))
        return false;
    out.assign(bytes.begin(), bytes.end());
    return true;
}

}  // namespace

NSBitmapImageRep::NSBitmapImageRep(int pixelsWide, int pixelsHigh)
    : m_image(std::make_unique<QImage>(std::max(pixelsWide, 0), std::max(pixelsHigh, 0),
                                       QImage::Format_ARGB32_Premultiplied))
{
    // A new QImage's memory is uninitialised, so it is cleared before anyone draws on it or reads
    // it.
    m_image->fill(Qt::transparent);
}

// QImage shares its pixels until one side writes, so this copy is cheap and later changes do not
// reach the caller's image.
NSBitmapImageRep::NSBitmapImageRep(const QImage& image) : m_image(std::make_unique<QImage>(image)) {}

NSBitmapImageRep::~NSBitmapImageRep() = default;

NSBitmapImageRep* NSBitmapImageRep::imageRepWithData(NSData* data)
{
    QImage image;
    // The format is recognised from the bytes themselves; data Qt cannot decode gives nil.
    if (!data || !image.loadFromData(static_cast<const uchar*>(data->bytes()), int(data->length())))
        return nullptr;
    return NSAutoreleased<NSBitmapImageRep>(image);
}

NSBitmapImageRep* NSBitmapImageRep::imageRepWithImage(const NSImage* image)
{
    return image ? NSAutoreleased<NSBitmapImageRep>(image->image()) : nullptr;
}

NSInteger NSBitmapImageRep::pixelsWide() const
{
    return m_image->width();
}

NSInteger NSBitmapImageRep::pixelsHigh() const
{
    return m_image->height();
}

NSInteger NSBitmapImageRep::bytesPerRow() const
{
    // Rows can be padded, so code walking bitmapData() must step by this and not by width times
    // pixel size.
    return m_image->bytesPerLine();
}

unsigned char* NSBitmapImageRep::bitmapData()
{
    // Detaches from any image sharing the pixels before returning them. The layout follows the
    // image's own format: a bitmap made by size has premultiplied 32-bit pixels, while one decoded
    // from data keeps the format it was loaded in.
    return m_image->bits();
}

NSSize NSBitmapImageRep::size() const
{
    return NSMakeSize(m_image->width(), m_image->height());
}

void NSBitmapImageRep::getPixel(NSUInteger pixel[4], NSInteger x, NSInteger y) const
{
    // Components come back as 0 to 255 with the premultiplication undone: a stored red of 64 at
    // alpha 128 reads as about 127. Row 0 is the top one.
    QColor colour = m_image->pixelColor(int(x), int(y));
    pixel[0] = NSUInteger(colour.red());
    pixel[1] = NSUInteger(colour.green());
    pixel[2] = NSUInteger(colour.blue());
    pixel[3] = NSUInteger(colour.alpha());
}

NSData* NSBitmapImageRep::representationUsingType(NSBitmapImageFileType type, NSDictionary* properties) const
{
    std::vector<unsigned char> out;
    // Stands for the Qt writers, which pass no reason back; the GIF and JPEG 2000 encoders are
    // handed the string to fill in.
    std::string error = "the writer failed";
    double factor = compressionFactor(properties);
    bool ok = false;
    switch (type) {
    case NSTIFFFileType: ok = writeWithQt(*m_image, "tiff", -1, out); break;
    case NSBMPFileType: ok = writeWithQt(*m_image, "bmp", -1, out); break;
    case NSPNGFileType: ok = writeWithQt(*m_image, "png", -1, out); break;
    // Rounded rather than cut off: 0.29 * 100 falls just below 29 in floating point and would
    // otherwise become 28.
    case NSJPEGFileType: ok = writeWithQt(*m_image, "jpeg", int(std::lround(factor * 100)), out); break;
    case NSGIFFileType: ok = AppKit::encodeGif(*m_image, out, error); break;
    case NSJPEG2000FileType: ok = AppKit::encodeJpeg2000(*m_image, factor, out, error); break;
    default: error = "unknown file type"; break;
    }
    // An image without pixels counts as a failure whatever the writer answered.
    if (!ok || m_image->isNull()) {
        fprintf(stderr, "NSBitmapImageRep: cannot write type %lu: %s\n", type, error.c_str());
        return nullptr;
    }
    return NSData::dataWithBytes(out.data(), out.size());
}
