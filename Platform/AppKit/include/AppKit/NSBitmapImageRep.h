// A bitmap of 8-bit RGBA pixels, and its writers for the image file types.
#pragma once

#include <AppKit/NSGeometry.h>
#include <Foundation/NSData.h>
#include <Foundation/NSDictionary.h>

#include <memory>

class NSImage;
class QImage;

typedef NSUInteger NSBitmapImageFileType;
enum : NSUInteger { NSTIFFFileType = 0, NSBMPFileType = 1, NSGIFFileType = 2, NSJPEGFileType = 3,
                    NSPNGFileType = 4, NSJPEG2000FileType = 5 };

// Property key: the compression quality of JPEG and JPEG 2000, from 0.0 (smallest) to 1.0 (lossless).
extern NSString* const NSImageCompressionFactor;

class NSBitmapImageRep : public NSObject {
public:
    // A bitmap of the size, all transparent.
    NSBitmapImageRep(int pixelsWide, int pixelsHigh);
    ~NSBitmapImageRep() override;
    // Nil when the data holds no image Qt can read.
    static NSBitmapImageRep* imageRepWithData(NSData* data);
    static NSBitmapImageRep* imageRepWithImage(const NSImage* image);

    NSInteger pixelsWide() const;
    NSInteger pixelsHigh() const;
    NSInteger bytesPerRow() const;
    unsigned char* bitmapData();
    NSSize size() const;

    // The pixel at (x, y), y counted from the top row, as 0-255 components {r, g, b, a}.
    void getPixel(NSUInteger pixel[4], NSInteger x, NSInteger y) const;

    // The bitmap encoded in the file type; nil (after a report) when it cannot be encoded.
    NSData* representationUsingType(NSBitmapImageFileType type, NSDictionary* properties) const;
    NSData* TIFFRepresentation() const { return representationUsingType(NSTIFFFileType, nullptr); }

    // AppKit's own.
    explicit NSBitmapImageRep(const QImage& image);
    QImage& image() { return *m_image; }
    const QImage& image() const { return *m_image; }

private:
    std::unique_ptr<QImage> m_image;
};
