// Host frames: the numbered pattern (or a movie's picture) written in the pixel format a request asks for.
#include "Frames.h"

#include "MovieFrames.h"
#include "Timeline.h"

#include <algorithm>
#include <string>

namespace PremiereHost {

// Builds the frames the plug-in receives and counts those still alive. makeTimelineFrame picks a
// format and turns the time into a frame number; makeNumberedFrame takes the movie's picture or
// draws the pattern, then writes it into a new PlayerPPix. The caller owns that frame and must end
// it with disposeFrame, since the count goes up in one and down in the other. The counter is
// atomic, so frames may be made and disposed on different threads.
std::atomic<int64_t> g_framesAlive{0};

namespace {

// 5 x 7 digits, a row per byte, the leftmost column in bit 4.
constexpr uint8_t kDigits[10][7] = {
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}, {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}, {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}, {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}, {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}, {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},
};

// The rectangle is clipped to the picture, so callers may pass one that reaches past its edges, as
// the digits do in a small picture.
void fillRect(Picture& picture, int x0, int y0, int w, int h, Yuva colour)
{
    for (int y = std::max(y0, 0); y < std::min(y0 + h, picture.height); ++y)
        for (int x = std::max(x0, 0); x < std::min(x0 + w, picture.width); ++x)
            picture.at(x, y) = colour;
}

}  // namespace

void drawPattern(Picture& picture, int64_t frameNumber)
{
    // From frame 0 on, cb stays within 96 to 159 and cr within 97 to 160. Frame 10 gives cb 146
    // and cr 130.
    uint8_t cb = uint8_t(96 + (frameNumber * 5) % 64), cr = uint8_t(160 - (frameNumber * 3) % 64);
    fillRect(picture, 0, 0, picture.width, picture.height, Yuva{80, cb, cr, 255});
    int barWidth = std::max(picture.width / 64, 1);
    // The bar moves one bar width per frame and wraps at the right edge. At 640 wide it is 10 wide
    // with 64 places, so frame 70 puts it at place 6, x = 60.
    fillRect(picture, int(frameNumber % std::max(picture.width / barWidth, 1)) * barWidth, picture.height / 2, barWidth,
             picture.height / 2, Yuva{180, 128, 128, 255});
    std::string digits = std::to_string(frameNumber);
    int cell = std::max(picture.height / 40, 1);  // one dot of a digit
    // Each digit takes 5 cells and a gap, and the 7 rows have a cell of margin above and below. At
    // 360 high a cell is 9, so a three-digit number gets a 171x81 box.
    fillRect(picture, 0, 0, int(digits.size()) * 6 * cell + cell, 9 * cell, Yuva{16, 128, 128, 255});
    for (size_t i = 0; i < digits.size(); ++i)
        for (int row = 0; row < 7; ++row)
            for (int column = 0; column < 5; ++column)
                if (digits[i] >= '0' && digits[i] <= '9' && (kDigits[digits[i] - '0'][row] >> (4 - column)) & 1)
                    fillRect(picture, cell + int(i) * 6 * cell + column * cell, cell + row * cell, cell, cell,
                             Yuva{235, 128, 128, 255});
}

PlayerPPix* makeNumberedFrame(int64_t frameNumber, uint32_t format, int32_t width, int32_t height)
{
    int32_t rowBytes = minimumRowBytes(format, width);
    if (!rowBytes || height < 1 || height > 32767)
        return nullptr;
    Picture picture;
    const Timeline& timeline = Timeline::shared();
    // A frame the movie cannot supply falls back to the pattern, so the request still gets a
    // numbered picture.
    if (timeline.moviePath.empty() || !MovieFrames::shared().picture(frameNumber, width, height, picture)) {
        picture = Picture(width, height, Yuva{16, 128, 128, 255});
        drawPattern(picture, frameNumber);
    }
    auto* frame = new PlayerPPix;
    frame->format = format;
    frame->width = width;
    frame->height = height;
    frame->rowBytes = rowBytes;
    frame->frameNumber = frameNumber;
    frame->pixels.resize(size_t(rowBytes) * size_t(height));
    writePicture(picture, format, rowBytes, frame->pixels.data(), isRec709Format(format));
    ++g_framesAlive;
    return frame;
}

PlayerPPix* makeTimelineFrame(PlayerTime time, const uint32_t* formats, int32_t formatCount, const PlayerRect16& rect)
{
    // The caller's order is its preference. The first supported format decides: if the size is
    // then refused, the result is null and later formats are not tried.
    for (int32_t i = 0; formats && i < formatCount; ++i)
        if (isSupportedFormat(formats[i]))
            return makeNumberedFrame(Timeline::shared().frameAt(time), formats[i], rect.right - rect.left,
                                     rect.bottom - rect.top);
    return nullptr;
}

void disposeFrame(PlayerPPix* frame)
{
    // Null returns before the count is touched.
    if (!frame)
        return;
    delete frame;
    --g_framesAlive;
}

}  // namespace PremiereHost
