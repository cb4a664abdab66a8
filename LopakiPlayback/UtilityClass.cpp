// Frame counts to SMPTE timecode and back, the player's localized texts and the texts of its error codes.
#include "UtilityClass.h"

#include <Foundation/NSBundle.h>

#include <cmath>

namespace {

// Converts between running frame counts and hours, minutes, seconds and frames, and turns error
// codes into localized text. Both directions take their divisors from countingParameters, so a
// non-negative count converted to timecode and back with the same rate and drop flag comes out
// unchanged. The text half goes from code to key, from key to the bundle's table, and then fills
// in the code.
struct CountingParameters {
    int64_t rate, perHour, perTenMinutes, perMinute;
    bool dropFrame;
};

// The fraction is cut off, so 29.97 arrives as 29 and counts 30 labels a second, and 23.976 counts
// 24. The drop flag matters only in the 29 and 59 cases.
CountingParameters countingParameters(double frameRate, bool isDropFrame)
{
    // Below 1 fps the integer rate would be 0 and every conversion would divide by it.
    int64_t integral = std::max<int64_t>(1, int64_t(std::trunc(frameRate)));
    auto plain = [](int64_t rate) { return CountingParameters{rate, 3600 * rate, 600 * rate, 60 * rate, false}; };
    switch (integral) {
    case 29:
        // At 29.97 two labels are skipped in nine minutes out of ten: a short minute has 1800 - 2
        // = 1798 frames, ten minutes 18000 - 18 = 17982.
        return isDropFrame ? CountingParameters{30, 107892, 17982, 1798, true} : plain(30);
    case 59:
        return isDropFrame ? CountingParameters{60, 215784, 35964, 3596, true} : plain(60);
    case 23:
        return plain(24);
    default:
        return plain(integral);
    }
}

// Indexed by the error code itself, so the order of the entries must not change.
const char* const kErrorKeys[] = {"ErrorNone", "ErrorDroppedFrames", "ErrorAudioDecompression",
                                  "ErrorUnsupportedFileResolution", "ErrorNoHardwareFound",
                                  "ErrorUnsupportedFileFormat", "ErrorCodecNotSupported", "ErrorAddAudioSample",
                                  "ErrorUnknown", "ErrorMaxFile"};

// The text's "%d" takes the code and "%%" stands for "%"; nothing else of it is read as a conversion, so a
// strings file never reaches printf.
std::string fillCode(const std::string& text, int32_t code)
{
    std::string filled;
    for (size_t i = 0; i < text.size(); ++i) {
        // Both characters of a pair are consumed, so "%%d" comes out as "%d", not as the code.
        if (text[i] == '%' && i + 1 < text.size() && (text[i + 1] == 'd' || text[i + 1] == '%')) {
            filled += text[i + 1] == 'd' ? std::to_string(code) : "%";
            ++i;
        } else {
            filled += text[i];
        }
    }
    return filled;
}

}  // namespace

void UtilityClass::ConvertFrameCountToTime(int64_t frameCount, double frameRate, bool isDropFrame, int64_t* hours,
                                           int64_t* minutes, int64_t* seconds, int64_t* frames, bool* displayDrop)
{
    CountingParameters p = countingParameters(frameRate, isDropFrame);
    *hours = frameCount / p.perHour;
    int64_t r1 = frameCount - *hours * p.perHour;
    int64_t tens = r1 / p.perTenMinutes;
    int64_t r2 = r1 - tens * p.perTenMinutes;
    int64_t minute;
    // The first minute of each ten keeps all its labels. At 29.97, count 1800 gives minute 0 /
    // 1798 + 1 = 1 and leaves 1800 - 1798 = 2, shown as 00:01:00;02.
    if (p.dropFrame)
        minute = r2 < p.rate * 60 ? 0 : (r2 - p.rate * 60) / p.perMinute + 1;
    else
        minute = r2 / p.perMinute;
    int64_t r3 = r2 - minute * p.perMinute;
    *seconds = r3 / p.rate;
    *frames = r3 - *seconds * p.rate;
    *minutes = minute + 10 * tens;
    *displayDrop = p.dropFrame;
}

int64_t UtilityClass::ConvertTimeToFrameCount(double frameRate, bool isDropFrame, int64_t hours, int64_t minutes,
                                              int64_t seconds, int64_t frames)
{
    CountingParameters p = countingParameters(frameRate, isDropFrame);
    // Tens and units of minutes are weighted apart because only perTenMinutes includes the longer
    // first minute. 00:01:00;02 gives 1798 + 2 = 1800 again.
    return hours * p.perHour + (minutes / 10) * p.perTenMinutes + (minutes % 10) * p.perMinute + seconds * p.rate +
           frames;
}

Timecode UtilityClass::timecodeOfFrameCount(int64_t frameCount, double frameRate, bool isDropFrame, bool* displayDrop)
{
    Timecode t;
    bool drop = false;
    ConvertFrameCountToTime(frameCount, frameRate, isDropFrame, &t.hours, &t.minutes, &t.seconds, &t.frames, &drop);
    if (displayDrop)
        *displayDrop = drop;
    return t;
}

int64_t UtilityClass::frameCountOfTimecode(const Timecode& t, double frameRate, bool isDropFrame)
{
    return ConvertTimeToFrameCount(frameRate, isDropFrame, t.hours, t.minutes, t.seconds, t.frames);
}

NSString* UtilityClass::localizedStringForKey(NSString* key)
{
    return NSBundle::mainBundle()->localizedStringForKey(key, NSSTR(""), NSSTR("InfoPlist"));
}

const char* UtilityClass::errorKey(int32_t code)
{
    return code >= 0 && code < int32_t(std::size(kErrorKeys)) ? kErrorKeys[code] : "ErrorUnknown";
}

NSString* UtilityClass::errorToString(int32_t code)
{
    // An unlisted code keeps its number: 42 takes the text of ErrorUnknown with 42 filled in.
    return NSString::string(fillCode(localizedStringForKey(errorKey(code))->utf8(), code));
}
