// Makes the utility's twelve QGF test patterns: `hdmi_make_patterns <folder>` writes "<name>.QGF" for each.
// Pictures are drawn in 8-bit full-range RGB and stored as 8-bit BT.709 video-range 4:2:2.
#include "CommandUsage.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

struct Rgb {
    double r, g, b;  // 0 to 1
};

using Drawing = std::function<Rgb(int x, int y, int width, int height)>;

constexpr size_t kHeaderBytes = 4096;

Rgb grey(double level)
{
    return {level, level, level};
}

// A 10-bit code as the level of a grey.
Rgb code(int tenBit)
{
    return grey(tenBit / 1023.0);
}

uint8_t clamp8(double v)
{
    return uint8_t(std::lround(std::fmin(255, std::fmax(0, v))));
}

void toYCbCr(Rgb c, double& y, double& cb, double& cr)
{
    constexpr double kr = 0.2126, kb = 0.0722, kg = 1 - kr - kb;
    double luma = kr * c.r + kg * c.g + kb * c.b;
    y = 16 + 219 * luma;
    cb = 128 + 224 * (c.b - luma) / (2 * (1 - kb));
    cr = 128 + 224 * (c.r - luma) / (2 * (1 - kr));
}

bool write(const std::string& folder, const std::string& name, int width, int height, const Drawing& draw)
{
    std::vector<uint8_t> bytes(kHeaderBytes, 0);
    std::string tag = "QGF test pattern " + name + " " + std::to_string(width) + "x" + std::to_string(height);
    std::copy(tag.begin(), tag.end(), bytes.begin());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; x += 8) {
            for (int pair = 0; pair < 4; ++pair) {
                double y0, cb0, cr0, y1, cb1, cr1;
                toYCbCr(draw(x + 2 * pair, y, width, height), y0, cb0, cr0);
                toYCbCr(draw(x + 2 * pair + 1, y, width, height), y1, cb1, cr1);
                bytes.push_back(clamp8(y0));
                bytes.push_back(clamp8((cb0 + cb1) / 2));
                bytes.push_back(clamp8(y1));
                bytes.push_back(clamp8((cr0 + cr1) / 2));
            }
            bytes.insert(bytes.end(), 8, 0);
        }
    }
    std::string path = folder + "/" + name + ".QGF";
    FILE* file = fopen(path.c_str(), "wb");
    if (!file)
        return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return fclose(file) == 0 && ok;
}

bool inCentre(int x, int y, int width, int height, double fraction)
{
    return std::abs(x - width / 2) < width * fraction / 2 && std::abs(y - height / 2) < height * fraction / 2;
}

// `white` lines of white in every `period` around a centre patch of the code whose light should match them.
Drawing gamma(int white, int period, int tenBit)
{
    return [=](int x, int y, int width, int height) {
        if (inCentre(x, y, width, height, 0.4))
            return code(tenBit);
        return grey(y % period < white ? 1 : 0);
    };
}

// Left half black with a square just above black, right half white with one just below white; `lit` false
// gives the squares their background's level, so the two patterns blink the squares.
Drawing levels(bool lit)
{
    return [=](int x, int y, int width, int height) {
        const bool left = x < width / 2;
        const int cx = left ? width / 4 : 3 * width / 4;
        const bool square = std::abs(x - cx) < width / 10 && std::abs(y - height / 2) < width / 10;
        if (left)
            return square && lit ? code(20) : grey(0);
        return square && lit ? code(1003) : grey(1);
    };
}

constexpr Rgb kBars75[] = {{.75, .75, .75}, {.75, .75, 0}, {0, .75, .75}, {0, .75, 0},
                           {.75, 0, .75},   {.75, 0, 0},   {0, 0, .75},   {0, 0, 0}};

Rgb bar(int x, int width)
{
    return kBars75[std::min(7, x * 8 / width)];
}

// Bars above; below, the reverse blue bars (blue, black, magenta, black, cyan, black, grey) that a blue-only
// filter makes match the bars above them when chroma and hue are right.
Rgb chromaHue(int x, int y, int width, int height)
{
    if (y < height * 2 / 3)
        return bar(x, width);
    constexpr Rgb kReverse[] = {{0, 0, .75}, {0, 0, 0}, {.75, 0, .75}, {0, 0, 0},
                                {0, .75, .75}, {0, 0, 0}, {.75, .75, .75}, {0, 0, 0}};
    return kReverse[std::min(7, x * 8 / width)];
}

// 75% bars over seven eighths of the height, a grey ramp from black to white below.
Rgb colourBars(int x, int y, int width, int height)
{
    if (y < height * 7 / 8)
        return bar(x, width);
    return grey(double(x) / (width - 1));
}

// A one-pixel white frame on the picture's edge, one-pixel checks in its corners and a grid every 16 pixels: a
// monitor that scales or crops shows moiré in the checks or loses the frame.
Rgb scalingDetector(int x, int y, int width, int height)
{
    if (x == 0 || y == 0 || x == width - 1 || y == height - 1)
        return grey(1);
    const bool corner = (x < 64 || x >= width - 64) && (y < 64 || y >= height - 64);
    if (corner)
        return grey((x + y) % 2);
    return grey(x % 16 == 0 || y % 16 == 0 ? 0.5 : 0);
}

}  // namespace

int main(int argc, char** argv)
{
    const CommandUsage usage(argv[0], "<folder>");
    if (CommandUsage::asked(argc, argv))
        return usage.help();
    if (argc != 2)
        return usage.wrong();
    if (CommandUsage::looksLikeOption(argv[1]))
        return usage.wrong(std::string("unknown option ") + argv[1]);
    const std::string folder = argv[1];
    struct Pattern {
        const char* name;
        int width, height;
        Drawing draw;
    };
    const Pattern patterns[] = {
        {"WHITEPOINT", 1280, 720, [](int, int, int, int) { return grey(1); }},
        {"WHITEBLACK", 1280, 720, levels(true)},
        {"WHITEBLACKOFF", 1280, 720, levels(false)},
        {"GAMMA50", 1280, 720, gamma(1, 2, 749)},
        {"GAMMA75", 1280, 720, gamma(3, 4, 899)},
        {"GAMMA25", 1280, 720, gamma(1, 4, 548)},
        {"GAMMA12", 1280, 720, gamma(1, 8, 401)},
        {"GAMMA6", 1280, 720, gamma(1, 16, 293)},
        {"CHROMAHUE", 1280, 720, chromaHue},
        {"COLORBAR-RP219", 1280, 720, colourBars},
        {"SCALING DETECTOR", 1280, 720, scalingDetector},
        {"SCALING DETECTOR1080", 1920, 1080, scalingDetector},
    };
    for (const Pattern& p : patterns) {
        if (!write(folder, p.name, p.width, p.height, p.draw)) {
            fprintf(stderr, "%s: cannot write %s in %s\n", argv[0], p.name, folder.c_str());
            return 1;
        }
    }
    return 0;
}
