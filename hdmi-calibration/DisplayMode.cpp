// Which of the output's modes the calibration can show its patterns in.
#include "DisplayMode.h"

#include "QGFPicture.h"

namespace {

// Filters modes by buffer size, then by name and refresh rate; ranges such as 59.5 to 60.5 absorb
// the rounding of fractional rates like 59.94.
bool within(double hz, double from, double to)
{
    return hz >= from && hz < to;
}

}  // namespace

bool DisplayMode::isUsable() const
{
    // Two bytes per pixel, multiplied in 64 bits so that huge dimensions cannot overflow.
    if (width <= 0 || height <= 0 || int64_t(width) * height * 2 > int64_t(QGFPicture::kBufferBytes))
        return false;
    if (name.find("8-bit") == std::string::npos)
        return false;
    const double hz = refreshHz();
    if (name.find("1080PsF") != std::string::npos && (within(hz, 29.5, 30.5) || within(hz, 24.5, 25.5)))
        return true;
    if (width == 1280 && height == 720 && (within(hz, 59.5, 60.5) || within(hz, 49.5, 50.5)))
        return true;
    return name.find("1080p 23.98") != std::string::npos;
}
