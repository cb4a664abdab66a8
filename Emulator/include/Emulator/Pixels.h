// Pictures as the box's engines see them: 10-bit Y'CbCr colours, RGB pixels, and the five line packings of
// board memory (formats 0-3 are 4:2:2 Y'CbCr, format 4 is RGB).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Emulator {

// A colour in 10-bit video levels: Y' 64 (black) to 940 (white), Cb and Cr 64 to 960 around 512.
struct Colour {
    uint16_t y = 64;
    uint16_t cb = 512;
    uint16_t cr = 512;
    bool operator==(const Colour&) const = default;
};

// An RGB pixel of format 4, full range 0-255.
struct Rgb {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    bool operator==(const Rgb&) const = default;
};

// An RGB pixel of the HDMI output: full range, 10 bits (0-1023).
struct Rgb10 {
    uint16_t r = 0;
    uint16_t g = 0;
    uint16_t b = 0;
    bool operator==(const Rgb10&) const = default;
};

constexpr Colour kBlack{64, 512, 512};
constexpr Colour kWhite{940, 512, 512};

// RGB to Y'CbCr and back with the high-definition (BT.709) or standard-definition (BT.601) matrix, rounded.
Colour toColour(Rgb rgb, bool highDefinition);
Rgb toRgb(Colour colour, bool highDefinition);
Rgb10 toRgb10(Colour colour, bool highDefinition);
// The same colour in the other matrix (standard to high definition when `toHighDefinition`).
Colour convertMatrix(Colour colour, bool toHighDefinition);
// The same for `count` pixels in place: the scaler converts whole lines.
void convertMatrix(Colour* pixels, size_t count, bool toHighDefinition);

// A full 4:4:4 picture, as a test feeds it to an input or reads it back from an output.
class Picture {
public:
    Picture() = default;
    Picture(int width, int height, Colour fill = kBlack);

    // Eight vertical 75% bars (white, yellow, cyan, green, magenta, red, blue, black) of equal width.
    static Picture bars(int width, int height, bool highDefinition = true);

    int width() const { return m_width; }
    int height() const { return m_height; }
    Colour& at(int x, int y) { return m_pixels[size_t(y) * m_width + x]; }
    const Colour& at(int x, int y) const { return m_pixels[size_t(y) * m_width + x]; }
    const Colour* line(int y) const { return &m_pixels[size_t(y) * m_width]; }
    bool operator==(const Picture&) const = default;

private:
    int m_width = 0;
    int m_height = 0;
    std::vector<Colour> m_pixels;
};

// Bytes of one line of `width` pixels: the width rounded up to the format's pixel group (2, 16, 2, 6, 1).
size_t bytesPerLine(int width, int format);
int pixelGroup(int format);

// One line of a Y'CbCr format (0-3). Packing writes whole groups (the last pixel repeats into a partial one)
// and averages the chroma of each pixel pair; unpacking gives both pixels of a pair their shared chroma.
void packLine(const Colour* pixels, int width, int format, uint8_t* out);
void unpackLine(const uint8_t* bytes, int width, int format, Colour* pixels);
// One line of format 4.
void packRgbLine(const Rgb* pixels, int width, uint8_t* out);
void unpackRgbLine(const uint8_t* bytes, int width, Rgb* pixels);

// A whole picture in a Y'CbCr format, lines `pitch` bytes apart (0: bytesPerLine).
std::vector<uint8_t> packPicture(const Picture& picture, int format, size_t pitch = 0);
// The same into `bytes`, whose storage is kept when it is large enough: for engines that pack every frame.
void packPicture(const Picture& picture, int format, std::vector<uint8_t>& bytes);
Picture unpackPicture(const uint8_t* bytes, int width, int height, int format, size_t pitch = 0);

}  // namespace Emulator
