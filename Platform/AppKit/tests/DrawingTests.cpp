// Views drawn into bitmaps and checked by pixel: paths, images at an opacity, text; and the bitmap writers.
#include "AppKitTestSupport.h"

#include <AppKit/NSBezierPath.h>
#include <AppKit/NSBitmapImageRep.h>
#include <AppKit/NSColor.h>
#include <AppKit/NSFont.h>
#include <AppKit/NSImage.h>
#include <AppKit/NSView.h>
#include <Foundation/NSValue.h>
#include <QuartzCore/CIImage.h>

#include <gtest/gtest.h>
#include <openjpeg.h>

#include <array>
#include <functional>

namespace {

using Pixel = std::array<NSUInteger, 4>;

// A view that draws what the test gives it.
class DrawnView : public NSView {
public:
    DrawnView(NSRect frame, std::function<void(NSRect)> draw) : NSView(frame), m_draw(std::move(draw)) {}
    void drawRect(NSRect dirty) override { m_draw(dirty); }

private:
    std::function<void(NSRect)> m_draw;
};

// Runs the view's drawRect at once, so whatever the drawing closure captured by reference need
// only outlive this call. The bitmap is not owned by the caller.
NSBitmapImageRep* render(NSView* view)
{
    NSBitmapImageRep* rep = view->bitmapImageRepForCachingDisplayInRect(view->bounds());
    view->cacheDisplayInRect(view->bounds(), rep);
    return rep;
}

// The pixel at (x, y) in the view's own y-up coordinates.
Pixel pixelAt(NSBitmapImageRep* rep, int x, int yUp)
{
    Pixel p{};
    // Bitmap rows count from the top, so in an 80-high bitmap yUp 5 reads row 74 and yUp 79 reads
    // row 0.
    rep->getPixel(p.data(), x, rep->pixelsHigh() - 1 - yUp);
    return p;
}

void expectNear(Pixel actual, Pixel expected, NSUInteger tolerance = 2)
{
    // Components are unsigned, so they are compared as doubles; a plain difference such as 253 -
    // 255 would wrap.
    for (size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(double(actual[i]), double(expected[i]), double(tolerance)) << "component " << i;
}

TEST(Drawing, BezierPathFillsItsTriangleInYUpCoordinates)
{
    AppKitTest::application();
    NSRef<NSView> view = NSRef<NSView>::adopt(new DrawnView(NSMakeRect(0, 0, 100, 80), [](NSRect) {
        NSColor::whiteColor()->set();
        NSBezierPath::fillRect(NSMakeRect(0, 0, 100, 80));
        NSBezierPath* triangle = NSBezierPath::bezierPath();
        triangle->moveToPoint(NSMakePoint(0, 0));
        triangle->lineToPoint(NSMakePoint(100, 0));
        triangle->lineToPoint(NSMakePoint(0, 80));
        triangle->closePath();
        NSColor::redColor()->setFill();
        triangle->fill();
        NSColor::blueColor()->setStroke();
        NSBezierPath* line = NSBezierPath::bezierPath();
        line->moveToPoint(NSMakePoint(50, 70));
        line->lineToPoint(NSMakePoint(90, 70));
        line->setLineWidth(4);
        line->stroke();
    }));
    NSBitmapImageRep* rep = render(view);
    ASSERT_EQ(rep->pixelsWide(), 100);
    ASSERT_EQ(rep->pixelsHigh(), 80);
    // A point is inside when x/100 + y/80 is below 1. Here 5/100 + 5/80 is about 0.11, while (95,
    // 75) gives about 1.89. The line is 4 wide around y 70, so it covers y 68 to 72, and (70, 70)
    // lies outside the triangle at about 1.58, leaving blue over plain white.
    expectNear(pixelAt(rep, 5, 5), {255, 0, 0, 255});      // bottom-left: inside
    expectNear(pixelAt(rep, 95, 75), {255, 255, 255, 255});  // top-right: outside
    expectNear(pixelAt(rep, 70, 70), {0, 0, 255, 255});      // the line, near the top
}

TEST(Drawing, ImageDrawnAtSixTenthsOpacityBlendsWithWhatIsUnder)
{
    AppKitTest::application();
    NSRef<NSImage> image = NSRef<NSImage>::adopt(new NSImage(NSMakeSize(10, 10)));
    image->lockFocus();
    NSColor::blackColor()->set();
    NSBezierPath::fillRect(NSMakeRect(0, 0, 10, 5));  // the bottom half black, the top half clear
    image->unlockFocus();
    NSRef<NSView> view = NSRef<NSView>::adopt(new DrawnView(NSMakeRect(0, 0, 40, 40), [&](NSRect) {
        NSColor::whiteColor()->set();
        NSBezierPath::fillRect(NSMakeRect(0, 0, 40, 40));
        // An empty source rectangle stands for the whole image, so 10 points stretch to 40 and the
        // black half covers y 0 to 20. Black at 0.6 over white leaves 0.4 * 255 = 102.
        image->drawInRect(NSMakeRect(0, 0, 40, 40), NSZeroRect, NSCompositeSourceOver, 0.6);
    }));
    NSBitmapImageRep* rep = render(view);
    expectNear(pixelAt(rep, 20, 5), {102, 102, 102, 255});   // 40% of white shows through the black
    expectNear(pixelAt(rep, 20, 35), {255, 255, 255, 255});  // the clear half stays upright, on top
}

TEST(Drawing, TextIsDrawnUprightAtItsPoint)
{
    AppKitTest::application();
    NSRef<NSView> view = NSRef<NSView>::adopt(new DrawnView(NSMakeRect(0, 0, 200, 60), [](NSRect) {
        NSColor::whiteColor()->set();
        NSBezierPath::fillRect(NSMakeRect(0, 0, 200, 60));
        NSStringAttributes attributes;
        attributes.font = NSFont::boldSystemFontOfSize(24);
        attributes.foregroundColor = NSColor::blackColor();
        NSStringDrawAtPoint(NSSTR("HL40"), NSMakePoint(10, 30), attributes);
    }));
    NSBitmapImageRep* rep = render(view);
    // Measured with the same font as the drawing, because the width bounds how far right a dark
    // pixel may lie. The colour is left null since it has no part in the size.
    NSSize size = NSStringSize(NSSTR("HL40"), NSStringAttributes{NSFont::boldSystemFontOfSize(24), nullptr});
    int dark = 0, darkBelow = 0;
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 200; ++x) {
            // Text is black on white, so the red component alone tells ink from paper; the
            // threshold of 100 ignores the paler antialiased edges.
            if (pixelAt(rep, x, y)[0] < 100) {
                // Splits the count at y 30, the height of the drawing point. Text drawn upside
                // down or hung below the point would land in darkBelow.
                ++(y < 30 ? darkBelow : dark);
                EXPECT_LT(x, 10 + size.width + 2);
            }
        }
    }
    EXPECT_GT(dark, 50);        // the glyphs stand above the point
    EXPECT_EQ(darkBelow, 0);    // and nothing of them below it
}

// Decodes JPEG 2000 with OpenJPEG, which Qt cannot read; {width, height, first pixel's RGB}.
std::array<int, 5> decodeJpeg2000(NSData* data)
{
    // The read cursor shared by the three stream callbacks. It lives on this stack frame and
    // borrows the data's bytes, so the stream must be destroyed before the function returns.
    struct Source {
        const unsigned char* bytes;
        size_t length, position;
    } source{static_cast<const unsigned char*>(data->bytes()), data->length(), 0};
    opj_stream_t* stream = opj_stream_default_create(OPJ_TRUE);
    // No free function is given, because the stream does not own the source.
    opj_stream_set_user_data(stream, &source, nullptr);
    opj_stream_set_user_data_length(stream, source.length);
    opj_stream_set_read_function(stream, [](void* buffer, OPJ_SIZE_T length, void* user) -> OPJ_SIZE_T {
        auto* s = static_cast<Source*>(user);
        size_t n = std::min(length, s->length - s->position);
        // OpenJPEG takes -1, not 0, as the end of the stream.
        if (n == 0)
            return OPJ_SIZE_T(-1);
        memcpy(buffer, s->bytes + s->position, n);
        s->position += n;
        return n;
    });
    opj_stream_set_skip_function(stream, [](OPJ_OFF_T n, void* user) -> OPJ_OFF_T {
        static_cast<Source*>(user)->position += size_t(n);
        return n;
    });
    opj_stream_set_seek_function(stream, [](OPJ_OFF_T n, void* user) -> OPJ_BOOL {
        static_cast<Source*>(user)->position = size_t(n);
        return OPJ_TRUE;
    });
    opj_codec_t* codec = opj_create_decompress(OPJ_CODEC_JP2);
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    opj_image_t* image = nullptr;
    std::array<int, 5> result{};
    // The order is fixed: the decoder is set up, the header creates the image, then the pixels are
    // decoded into it. Any failure, or fewer than three components, stops the chain and leaves the
    // result all zero, which cannot match a real size.
    if (opj_setup_decoder(codec, &parameters) && opj_read_header(stream, codec, &image) &&
        opj_decode(codec, stream, image) && image->numcomps >= 3) {
        result = {int(image->x1), int(image->y1), image->comps[0].data[0], image->comps[1].data[0],
                  image->comps[2].data[0]};
    }
    // The image is still null if the header was never read, which OpenJPEG accepts here.
    opj_image_destroy(image);
    opj_destroy_codec(codec);
    opj_stream_destroy(stream);
    return result;
}

TEST(BitmapWriters, EachFileTypeReadsBackWithItsSizeAndColours)
{
    AppKitTest::application();
    NSRef<NSImage> image = NSRef<NSImage>::adopt(new NSImage(NSMakeSize(32, 16)));
    image->lockFocus();
    NSColor::colorWithDeviceRed(1.0, 0.5, 0.0, 1.0)->set();
    NSBezierPath::fillRect(NSMakeRect(0, 0, 32, 16));
    image->unlockFocus();
    NSBitmapImageRep* rep = NSBitmapImageRep::imageRepWithImage(image);
    struct Case {
        const char* name;
        NSBitmapImageFileType type;
        NSUInteger tolerance;
    };
    // Lossless formats get no allowance of their own; JPEG loses detail to compression and GIF to
    // its palette, so they get wider ones.
    const Case cases[] = {{"TIFF", NSTIFFFileType, 0}, {"BMP", NSBMPFileType, 0}, {"PNG", NSPNGFileType, 0},
                          {"JPEG", NSJPEGFileType, 8}, {"GIF", NSGIFFileType, 24}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NSData* data = rep->representationUsingType(c.type, nullptr);
        ASSERT_TRUE(data);
        NSBitmapImageRep* back = NSBitmapImageRep::imageRepWithData(data);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->pixelsWide(), 32);
        EXPECT_EQ(back->pixelsHigh(), 16);
        // The extra 1 is for rounding: green 0.5 is 127.5 of 255, so 127 and 128 both pass. GIF
        // thus ends up with a tolerance of 25.
        expectNear(pixelAt(back, 16, 8), {255, 128, 0, 255}, c.tolerance + 1);
    }
    // Compared exactly, without a tolerance, so a lossy default would most likely show up here.
    std::array<int, 5> jpeg2000 = decodeJpeg2000(rep->representationUsingType(NSJPEG2000FileType, nullptr));
    EXPECT_EQ(jpeg2000, (std::array<int, 5>{32, 16, 255, 128, 0}));  // lossless by default
}

TEST(BitmapWriters, JpegQualityTradesSizeForFidelity)
{
    AppKitTest::application();
    NSRef<NSBitmapImageRep> rep = NSRef<NSBitmapImageRep>::adopt(new NSBitmapImageRep(64, 64));
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            // Rows are stepped by bytesPerRow, which may exceed 64 * 4 if rows are padded.
            unsigned char* p = rep->bitmapData() + y * rep->bytesPerRow() + x * 4;
            // The sum wraps at 256: (1, 1) gives 128, and (7, 0) gives 259, stored as 3.
            // Neighbours differ sharply, so there is detail for low quality to throw away; a flat
            // image would compress small at any setting.
            p[0] = p[1] = p[2] = static_cast<unsigned char>((x * 37 + y * 91) & 0xff);  // busy detail
            p[3] = 255;
        }
    }
    // Returns the encoded length in bytes. Only the order of two lengths is checked, since exact
    // sizes depend on the encoder.
    auto sizeAt = [&](NSBitmapImageFileType type, double quality) {
        NSDictionary* properties = NSDictionary::dictionaryWithObjectsAndKeys(
            {{NSImageCompressionFactor, NSNumber::numberWithDouble(quality)}});
        return rep->representationUsingType(type, properties)->length();
    };
    EXPECT_LT(sizeAt(NSJPEGFileType, 0.1), sizeAt(NSJPEGFileType, 0.9));
    EXPECT_LT(sizeAt(NSJPEG2000FileType, 0.1), sizeAt(NSJPEG2000FileType, 1.0));
}

TEST(CoreImage, A422FrameScaledHorizontallyBecomesAnRgbBitmap)
{
    AppKitTest::application();
    // 4 x 2 pixels of 2vuy: white on the left pair, video-range red (BT.601) on the right.
    const unsigned char row[] = {128, 235, 128, 235, 90, 81, 240, 81};
    // Each pair of pixels takes four bytes, Cb Y Cr Y, sharing one Cb and Cr. Four pixels make an
    // 8-byte row, and two equal rows make 16 bytes.
    std::vector<unsigned char> frame;
    for (int r = 0; r < 2; ++r)
        frame.insert(frame.end(), row, row + sizeof row);
    NSData* data = NSData::dataWithBytes(frame.data(), frame.size());
    CIImage* image = CIImage::imageWithBitmapData(data, 8, NSMakeSize(4, 2), kCIFormat2vuy);
    ASSERT_TRUE(image);
    NSAffineTransform* stretch = NSAffineTransform::transform();
    stretch->scaleXBy(2.0, 1.0);
    NSBitmapImageRep* rep = NSBitmapImageRepWithCIImage(image->imageByApplyingTransform(stretch));
    ASSERT_EQ(rep->pixelsWide(), 8);
    ASSERT_EQ(rep->pixelsHigh(), 2);
    // The first and last columns are read because they lie farthest from the white and red border,
    // where scaling may blend the two.
    expectNear(pixelAt(rep, 0, 0), {255, 255, 255, 255}, 2);
    expectNear(pixelAt(rep, 7, 0), {255, 0, 0, 255}, 3);
    // Three rows of 8 bytes need 24, but the data holds 16, so no image is made.
    EXPECT_FALSE(CIImage::imageWithBitmapData(data, 8, NSMakeSize(4, 3), kCIFormat2vuy));  // too few rows
}

}  // namespace
