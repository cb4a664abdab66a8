// Reading, scaling and writing pictures in the host's pixel formats.
#include "Pixels.h"

#include <PremiereHost/PlayerInterface.h>

#include <algorithm>
#include <cmath>

namespace PremiereHost {

namespace {

// Converts rows of host pixels to and from one 8-bit Y'CbCr-with-alpha Picture, so that scaling
// and the rest deal with a single layout. readPicture and writePicture both let minimumRowBytes
// judge format, width and row size first, then branch per pixel into three layouts: packed 4:2:2,
// BGRA, and four bytes a pixel in Cr, Cb, Y, A order. Only the BGRA branch does colour arithmetic,
// through fromRGB and toRGB with a Matrix of red and blue luma weights. No state is kept between
// calls.
struct Matrix {
    double kr, kb;
};
constexpr Matrix kRec601{0.299, 0.114};
constexpr Matrix kRec709{0.2126, 0.0722};

// Rounds before clamping, so values slightly outside 0 to 255 saturate instead of wrapping in the
// cast.
uint8_t clamp8(double value)
{
    return uint8_t(std::clamp(std::lround(value), 0L, 255L));
}

// Full-range RGB becomes video-range Y'CbCr: luma 16 to 235, chroma centred on 128. Pure red with
// kRec601 has y = 0.299, cb = -0.169 and cr = 0.5, giving 81, 90, 240.
Yuva fromRGB(uint8_t r, uint8_t g, uint8_t b, uint8_t a, const Matrix& m)
{
    double kg = 1.0 - m.kr - m.kb;
    double y = (m.kr * r + kg * g + m.kb * b) / 255.0;
    double cb = (b / 255.0 - y) / (2.0 * (1.0 - m.kb));
    double cr = (r / 255.0 - y) / (2.0 * (1.0 - m.kr));
    return {clamp8(16 + 219 * y), clamp8(128 + 224 * cb), clamp8(128 + 224 * cr), a};
}

// Undoes fromRGB: red and blue come from the colour differences, and green is what the luma sum
// leaves. Luma outside 16 to 235 is cut by clamp8, so 255 still ends as white.
void toRGB(const Yuva& p, const Matrix& m, uint8_t* bgra)
{
    double kg = 1.0 - m.kr - m.kb;
    double y = (p.y - 16) / 219.0, cb = (p.cb - 128) / 224.0, cr = (p.cr - 128) / 224.0;
    double r = y + 2.0 * (1.0 - m.kr) * cr;
    double b = y + 2.0 * (1.0 - m.kb) * cb;
    double g = (y - m.kr * r - m.kb * b) / kg;
    bgra[0] = clamp8(b * 255);
    bgra[1] = clamp8(g * 255);
    bgra[2] = clamp8(r * 255);
    bgra[3] = p.a;
}

bool isPacked422(uint32_t format)
{
    return format == kPlayerFormatUYVY || format == kPlayerFormatUYV7;
}

}  // namespace

// Takes the lowest byte first, so 0x41595556 reads "VUYA"; bytes that are not printable ASCII
// become '?'.
std::string fourCCText(uint32_t format)
{
    std::string text(4, ' ');
    for (int i = 0; i < 4; ++i) {
        char c = char((format >> (8 * i)) & 0xFF);
        text[size_t(i)] = (c >= 32 && c < 127) ? c : '?';
    }
    return text;
}

bool isSupportedFormat(uint32_t format)
{
    return format == kPlayerFormatVUYA || format == kPlayerFormatvuya || format == kPlayerFormatBGRA || isPacked422(format);
}

bool isRec709Format(uint32_t format)
{
    return format == kPlayerFormatVUYA || format == kPlayerFormatUYV7;
}

int32_t minimumRowBytes(uint32_t format, int32_t width)
{
    // The upper bound on width also keeps width * 4 well inside int32_t.
    if (width < 1 || width > 32767 || !isSupportedFormat(format))
        return 0;
    // Packed 4:2:2 stores two pixels in four bytes, so an odd width rounds up to a whole pair:
    // width 3 needs 8 bytes, against 12 in the other formats.
    return isPacked422(format) ? (width + 1) / 2 * 4 : width * 4;
}

bool readPicture(uint32_t format, int32_t width, int32_t height, int32_t rowBytes, const uint8_t* src, bool rec709,
                 Picture& out)
{
    // The separate test for a zero minimum is needed because an unsupported format yields 0, which
    // a rowBytes of 0 or more would pass. On failure `out` is left as it was.
    if (!src || height < 1 || height > 32767 || rowBytes < minimumRowBytes(format, width) || !minimumRowBytes(format, width))
        return false;
    const Matrix& m = rec709 ? kRec709 : kRec601;
    out = Picture(width, height, Yuva{16, 128, 128, 255});
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = src + ptrdiff_t(y) * rowBytes;
        for (int x = 0; x < width; ++x) {
            Yuva& p = out.at(x, y);
            if (isPacked422(format)) {
                // A pair is laid out Cb, Y of the even pixel, Cr, Y of the odd one. Both pixels
                // take the same chroma, and alpha is opaque as the format has none.
                const uint8_t* pair = row + (x / 2) * 4;
                p = {pair[x % 2 ? 3 : 1], pair[0], pair[2], 255};
            } else if (format == kPlayerFormatBGRA) {
                const uint8_t* q = row + x * 4;
                p = fromRGB(q[2], q[1], q[0], q[3], m);
            } else {
                const uint8_t* q = row + x * 4;
                p = {q[2], q[1], q[0], q[3]};
            }
        }
    }
    return true;
}

bool writePicture(const Picture& picture, uint32_t format, int32_t rowBytes, uint8_t* dst, bool rec709)
{
    if (!dst || rowBytes < minimumRowBytes(format, picture.width) || !minimumRowBytes(format, picture.width))
        return false;
    const Matrix& m = rec709 ? kRec709 : kRec601;
    for (int y = 0; y < picture.height; ++y) {
        uint8_t* row = dst + ptrdiff_t(y) * rowBytes;
        for (int x = 0; x < picture.width; ++x) {
            const Yuva& p = picture.at(x, y);
            if (isPacked422(format)) {
                uint8_t* pair = row + (x / 2) * 4;
                pair[x % 2 ? 3 : 1] = p.y;
                if (x % 2 == 0) {
                    // Chroma is written once a pair, as the rounded mean of both pixels: 100 and
                    // 103 give 102. At an odd width the last pixel has no neighbour and is
                    // averaged with itself.
                    const Yuva& next = picture.at(std::min(x + 1, picture.width - 1), y);
                    pair[0] = uint8_t((p.cb + next.cb + 1) / 2);
                    pair[2] = uint8_t((p.cr + next.cr + 1) / 2);
                }
            } else if (format == kPlayerFormatBGRA) {
                toRGB(p, m, row + x * 4);
            } else {
                uint8_t* q = row + x * 4;
                q[0] = p.cr;
                q[1] = p.cb;
                q[2] = p.y;
                q[3] = p.a;
            }
        }
    }
    return true;
}

Picture scaledPicture(Picture picture, int32_t width, int32_t height)
{
    if (width == picture.width && height == picture.height)
        return picture;
    Picture out(width, height, Yuva{16, 128, 128, 255});
    // The 64-bit product keeps the multiplication from overflowing. Going from 4 columns to 2, x =
    // 0 and 1 pick source columns 0 and 2; the result stays below the source size because x is
    // below width.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            out.at(x, y) = picture.at(int(int64_t(x) * picture.width / width), int(int64_t(y) * picture.height / height));
    return out;
}

}  // namespace PremiereHost
