// Core Image's few calls the programs make: an image over pixels, scaled by an affine transform, turned into a
// bitmap. Rendering is done at once, in software.
#pragma once

#include <AppKit/NSAffineTransform.h>
#include <Foundation/NSData.h>

#include <cstdint>
#include <memory>

class NSBitmapImageRep;
class QImage;

typedef int32_t CIFormat;
enum : int32_t {
    kCIFormatARGB8 = 23, kCIFormatBGRA8 = 24, kCIFormatRGBA8 = 25,
    // Packed 4:2:2 video ('2vuy': Cb Y0 Cr Y1), converted with the ITU-R BT.601 matrix below 720 lines and BT.709
    // from 720 up, video range.
    kCIFormat2vuy = 0x32767579,
};

class CIImage : public NSObject {
public:
    // Nil when the pixels do not fill the size at the row stride.
    static CIImage* imageWithBitmapData(NSData* data, size_t bytesPerRow, CGSize size, CIFormat format);
    // The image transformed (a scale, a translation); its extent follows.
    CIImage* imageByApplyingTransform(const NSAffineTransform* transform) const;
    CGRect extent() const;

    // AppKit's own.
    explicit CIImage(const QImage& image);
    ~CIImage() override;
    const QImage& image() const { return *m_image; }

private:
    std::unique_ptr<QImage> m_image;
};

// The bitmap of a Core Image image, as initWithCIImage makes it.
NSBitmapImageRep* NSBitmapImageRepWithCIImage(const CIImage* image);
