// Colour matrices, pictures and the line packings of board memory.
#include "Emulator/Pixels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace Emulator {

namespace {

constexpr int kGroup[] = {2, 16, 2, 6, 1};
constexpr int kBytesPerGroup[] = {4, 40, 4, 16, 4};

struct Matrix {
    double kr, kb;
    double kg() const { return 1 - kr - kb; }
};
constexpr Matrix kHighDefinition{0.2126, 0.0722};
constexpr Matrix kStandardDefinition{0.299, 0.114};

const Matrix& matrix(bool highDefinition)
{
    return highDefinition ? kHighDefinition : kStandardDefinition;
}

uint16_t clamp10(double value)
{
    return uint16_t(std::clamp<long>(std::lround(value), 0, 1023));
}

uint8_t clamp8(double value)
{
    return uint8_t(std::clamp<long>(std::lround(value), 0, 255));
}

uint8_t to8Bit(uint16_t value)
{
    return uint8_t(std::min(255, (value + 2) >> 2));
}

// Normalised R'G'B' (0 to 1 for black to white) and back.
struct Normalised {
    double r, g, b;
};

Normalised toNormalised(Colour c, const Matrix& m)
{
    double y = (c.y - 64) / 876.0, pb = (c.cb - 512) / 896.0, pr = (c.cr - 512) / 896.0;
    double r = y + 2 * (1 - m.kr) * pr, b = y + 2 * (1 - m.kb) * pb;
    return {r, (y - m.kr * r - m.kb * b) / m.kg(), b};
}

Colour fromNormalised(Normalised n, const Matrix& m)
{
    double y = m.kr * n.r + m.kg() * n.g + m.kb * n.b;
    return {clamp10(64 + 876 * y), clamp10(512 + 896 * (n.b - y) / (2 * (1 - m.kb))),
            clamp10(512 + 896 * (n.r - y) / (2 * (1 - m.kr)))};
}

// The samples of a 4:2:2 line go Cb Y Cr Y per pixel pair in formats 1, 2 and 3 (format 2 is the programs'
// '2vuy', format 3 their 'v210'), and Y Cb Y Cr in format 0. Formats 0 and 2 hold them as bytes, format 1 as a little-endian stream of 10-bit samples, format 3 as three
// 10-bit samples in bits 0-29 of each little-endian 32-bit word.
// Each packing gets a reader and a writer of its own, chosen once per line: the scaler packs whole pictures.
template <int Format>
class SampleWriter {
public:
    explicit SampleWriter(uint8_t* out) : m_out(out) {}

    void pair(uint16_t cb, uint16_t y0, uint16_t cr, uint16_t y1)
    {
        if constexpr (Format == 0) {
            for (uint16_t v : {y0, cb, y1, cr})
                *m_out++ = to8Bit(v);
        } else {
            for (uint16_t v : {cb, y0, cr, y1})
                put(v);
        }
    }

private:
    void put(uint16_t v)
    {
        if constexpr (Format == 2) {
            *m_out++ = to8Bit(v);
        } else if constexpr (Format == 1) {
            m_bits |= uint64_t(v & 0x3FF) << m_count;
            for (m_count += 10; m_count >= 8; m_count -= 8, m_bits >>= 8)
                *m_out++ = uint8_t(m_bits);
        } else {
            m_bits |= uint64_t(v & 0x3FF) << (10 * m_count);
            if (++m_count == 3) {
                uint32_t word = uint32_t(m_bits);
                memcpy(m_out, &word, 4);
                m_out += 4;
                m_bits = 0;
                m_count = 0;
            }
        }
    }

    uint8_t* m_out;
    uint64_t m_bits = 0;
    int m_count = 0;
};

template <int Format>
class SampleReader {
public:
    explicit SampleReader(const uint8_t* in) : m_in(in) {}

    // Cb, Y0, Cr, Y1 of the next pixel pair.
    std::array<uint16_t, 4> pair()
    {
        if constexpr (Format == 0) {
            std::array<uint16_t, 4> s{};
            for (uint16_t& v : s)
                v = uint16_t(*m_in++ << 2);
            return {s[1], s[0], s[3], s[2]};
        }
        return {get(), get(), get(), get()};
    }

private:
    uint16_t get()
    {
        if constexpr (Format == 2)
            return uint16_t(*m_in++ << 2);
        if constexpr (Format == 1) {
            for (; m_count < 10; m_count += 8)
                m_bits |= uint64_t(*m_in++) << m_count;
        } else if (m_count == 0) {
            uint32_t word;
            memcpy(&word, m_in, 4);
            m_in += 4;
            m_bits = word;
            m_count = 30;
        }
        uint16_t v = uint16_t(m_bits & 0x3FF);
        m_bits >>= 10;
        m_count -= 10;
        return v;
    }

    const uint8_t* m_in;
    uint64_t m_bits = 0;
    int m_count = 0;
};

}  // namespace

Colour toColour(Rgb rgb, bool highDefinition)
{
    return fromNormalised({rgb.r / 255.0, rgb.g / 255.0, rgb.b / 255.0}, matrix(highDefinition));
}

Rgb toRgb(Colour colour, bool highDefinition)
{
    Normalised n = toNormalised(colour, matrix(highDefinition));
    return {clamp8(255 * n.r), clamp8(255 * n.g), clamp8(255 * n.b)};
}

Rgb10 toRgb10(Colour colour, bool highDefinition)
{
    Normalised n = toNormalised(colour, matrix(highDefinition));
    return {clamp10(1023 * n.r), clamp10(1023 * n.g), clamp10(1023 * n.b)};
}

// From one matrix to the other is linear in the offsets from black and neutral chroma: a 3x3 matrix, worked
// out once from the conversion of the unit offsets.
namespace {

using Coefficients = std::array<std::array<double, 3>, 3>;
constexpr double kOffsets[3] = {64, 512, 512};
constexpr size_t kSamples = 1024;

Coefficients coefficients(bool toHd)
{
    Coefficients m{};
    const Matrix &from = matrix(!toHd), &to = matrix(toHd);
    const double units[3][3] = {{1 / 876.0, 0, 0}, {0, 1 / 896.0, 0}, {0, 0, 1 / 896.0}};
    for (int column = 0; column < 3; ++column) {
        double y = units[column][0], pb = units[column][1], pr = units[column][2];
        double r = y + 2 * (1 - from.kr) * pr, b = y + 2 * (1 - from.kb) * pb;
        double g = (y - from.kr * r - from.kb * b) / from.kg();
        double outY = to.kr * r + to.kg() * g + to.kb * b;
        m[0][column] = 876 * outY;
        m[1][column] = 896 * (b - outY) / (2 * (1 - to.kb));
        m[2][column] = 896 * (r - outY) / (2 * (1 - to.kr));
    }
    return m;
}

// Every product of a coefficient with a 10-bit sample's offset, made once: the scaler converts whole pictures,
// and adding the same products in the same order gives exactly what multiplying each time gives.
struct Products {
    explicit Products(bool toHd) : m(coefficients(toHd))
    {
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 3; ++column)
                for (size_t sample = 0; sample < kSamples; ++sample)
                    table[row][column][sample] = product(row, column, uint16_t(sample));
    }
    double product(int row, int column, uint16_t sample) const
    {
        return m[row][column] * (sample - kOffsets[column]);
    }
    double at(int row, int column, uint16_t sample) const
    {
        return sample < kSamples ? table[row][column][sample] : product(row, column, sample);
    }

    Coefficients m;
    std::array<std::array<std::array<double, kSamples>, 3>, 3> table;
};

}  // namespace

void convertMatrix(Colour* pixels, size_t count, bool toHighDefinition)
{
    static const Products kToHd(true), kToSd(false);
    const Products& p = toHighDefinition ? kToHd : kToSd;
    for (size_t i = 0; i < count; ++i) {
        Colour& colour = pixels[i];
        uint16_t out[3];
        for (int row = 0; row < 3; ++row) {
            double value =
                kOffsets[row] + p.at(row, 0, colour.y) + p.at(row, 1, colour.cb) + p.at(row, 2, colour.cr);
            out[row] = uint16_t(std::clamp(int(value + 0.5), 0, 1023));  // below 0 it clamps either way
        }
        colour = {out[0], out[1], out[2]};
    }
}

Colour convertMatrix(Colour colour, bool toHighDefinition)
{
    convertMatrix(&colour, 1, toHighDefinition);
    return colour;
}

Picture::Picture(int width, int height, Colour fill)
    : m_width(width), m_height(height), m_pixels(size_t(width) * height, fill)
{
}

Picture Picture::bars(int width, int height, bool highDefinition)
{
    constexpr uint8_t k75 = 191;
    constexpr Rgb kBars[] = {{k75, k75, k75}, {k75, k75, 0}, {0, k75, k75}, {0, k75, 0},
                             {k75, 0, k75},   {k75, 0, 0},   {0, 0, k75},   {0, 0, 0}};
    Picture picture(width, height);
    for (int x = 0; x < width; ++x) {
        Colour colour = toColour(kBars[x * 8 / width], highDefinition);
        for (int y = 0; y < height; ++y)
            picture.at(x, y) = colour;
    }
    return picture;
}

int pixelGroup(int format)
{
    return kGroup[format];
}

size_t bytesPerLine(int width, int format)
{
    size_t groups = (size_t(width) + kGroup[format] - 1) / kGroup[format];
    return groups * kBytesPerGroup[format];
}

namespace {

// `call` with the packing as a constant; the 4:2:2 packings other than 0, 1 and 2 take format 3's samples.
template <typename Call>
void withPacking(int format, Call call)
{
    switch (format) {
    case 0:
        return call(std::integral_constant<int, 0>());
    case 1:
        return call(std::integral_constant<int, 1>());
    case 2:
        return call(std::integral_constant<int, 2>());
    default:
        return call(std::integral_constant<int, 3>());
    }
}

}  // namespace

void packLine(const Colour* pixels, int width, int format, uint8_t* out)
{
    int padded = int(bytesPerLine(width, format) / kBytesPerGroup[format]) * kGroup[format];
    withPacking(format, [&](auto packing) {
        SampleWriter<packing()> writer(out);
        for (int x = 0; x < padded; x += 2) {
            const Colour& a = pixels[std::min(x, width - 1)];
            const Colour& b = pixels[std::min(x + 1, width - 1)];
            writer.pair(uint16_t((a.cb + b.cb + 1) / 2), a.y, uint16_t((a.cr + b.cr + 1) / 2), b.y);
        }
    });
}

void unpackLine(const uint8_t* bytes, int width, int format, Colour* pixels)
{
    withPacking(format, [&](auto packing) {
        SampleReader<packing()> reader(bytes);
        for (int x = 0; x < width; x += 2) {
            auto [cb, y0, cr, y1] = reader.pair();
            pixels[x] = {y0, cb, cr};
            if (x + 1 < width)
                pixels[x + 1] = {y1, cb, cr};
        }
    });
}

// Format 4 keeps A, R, G, B in that byte order; the box writes A as 0xFF and ignores it on reading.
void packRgbLine(const Rgb* pixels, int width, uint8_t* out)
{
    for (int x = 0; x < width; ++x, out += 4) {
        out[0] = 0xFF;
        out[1] = pixels[x].r;
        out[2] = pixels[x].g;
        out[3] = pixels[x].b;
    }
}

void unpackRgbLine(const uint8_t* bytes, int width, Rgb* pixels)
{
    for (int x = 0; x < width; ++x, bytes += 4)
        pixels[x] = {bytes[1], bytes[2], bytes[3]};
}

namespace {

void packLines(const Picture& picture, int format, size_t pitch, uint8_t* bytes)
{
    for (int y = 0; y < picture.height(); ++y)
        packLine(picture.line(y), picture.width(), format, bytes + y * pitch);
}

}  // namespace

std::vector<uint8_t> packPicture(const Picture& picture, int format, size_t pitch)
{
    size_t line = bytesPerLine(picture.width(), format);
    pitch = pitch ? pitch : line;
    std::vector<uint8_t> bytes(pitch * picture.height());
    packLines(picture, format, pitch, bytes.data());
    return bytes;
}

void packPicture(const Picture& picture, int format, std::vector<uint8_t>& bytes)
{
    const size_t line = bytesPerLine(picture.width(), format);
    bytes.resize(line * picture.height());
    packLines(picture, format, line, bytes.data());
}

Picture unpackPicture(const uint8_t* bytes, int width, int height, int format, size_t pitch)
{
    pitch = pitch ? pitch : bytesPerLine(width, format);
    Picture picture(width, height);
    for (int y = 0; y < height; ++y)
        unpackLine(bytes + y * pitch, width, format, &picture.at(0, y));
    return picture;
}

}  // namespace Emulator
