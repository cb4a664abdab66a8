// The names of the next movie and frame grab: base, suffix by the chosen format, and extension.
#include "CapturePaths.h"

#include <Foundation/Foundation.h>

#include <functional>
#include <sys/stat.h>

namespace {

// Builds the absolute path of the next movie or frame grab from the preferences. Both builders
// strip known extensions from the configured name, return an empty string when the path is not
// absolute, and give the suffix helper a function that makes the full path, so numbering tests the
// same path that is returned. With number suffixes a call also advances the counter in the
// caller's preferences.
enum { kNoSuffix = 0, kNumberSuffix = 1, kDateSuffix = 2 };

// Searches from the start after each cut, so pieces that join into a new match go too: "a.m.movov"
// becomes "a.mov", then "a". `part` must not be empty, or the loop would not end.
std::string removeAll(std::string text, const std::string& part)
{
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part))
        text.erase(at, part.size());
    return text;
}

std::string standardized(const std::string& path)
{
    return NSString::string(path)->stringByStandardizingPath()->UTF8String();
}

bool exists(const std::string& path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0;
}

// The suffix by format; a number suffix takes the first number at or after `number` whose file does not exist,
// and `number` then moves past it.
std::string suffixFor(int32_t format, uint32_t& number, time_t now, const std::function<std::string(const std::string&)>& pathWith)
{
    if (format == kDateSuffix) {
        char text[32];
        tm local;
        localtime_r(&now, &local);
        strftime(text, sizeof text, "%Y-%m-%d %H.%M.%S", &local);
        return text;
    }
    if (format != kNumberSuffix)
        return {};
    // With `number` at 3 and files 3 and 4 present, this stops at 5; 5 is returned and 6 is left
    // for the next call.
    while (exists(pathWith(std::to_string(number))))
        ++number;
    return std::to_string(number++);
}

}  // namespace

std::string createNextMovieFilePath(Preferences& preferences, time_t now, std::string* shownName)
{
    std::string name = removeAll(preferences.movieName, ".mov");
    if (preferences.moviePath.empty() || preferences.moviePath[0] != '/')
        return {};
    auto pathWith = [&](const std::string& suffix) {
        return standardized(preferences.moviePath + "/" + name + suffix + ".mov");
    };
    // Asked for once and reused below, because a second call would advance the number again.
    std::string suffix = suffixFor(preferences.movieFilenameFormat, preferences.currentFileNumber, now, pathWith);
    if (shownName)
        *shownName = "(Capturing clip - " + name + suffix + ")";
    return pathWith(suffix);
}

std::string createNextFrameGrabFilePath(Preferences& preferences, time_t now)
{
    std::string base = preferences.frameGrabBaseFilePath;
    for (const char* extension : {".tiff", ".bmp", ".gif", ".jpg", ".png"})
        base = removeAll(base, extension);
    // Standardizing comes before the check for a leading slash, so a base starting with ~ is
    // expanded first and can pass; the movie folder is checked as it stands.
    base = standardized(base);
    if (base.empty() || base[0] != '/')
        return {};
    static const char* const kExtensions[] = {".tiff", ".bmp", ".gif", ".jpg", ".png"};
    int32_t format = preferences.frameGrabFileFormat;
    // Format 4 gives .png; 3 and values outside 0 to 4, such as 7, give .jpg.
    std::string extension = format >= 0 && format <= 4 && format != 3 ? kExtensions[format] : ".jpg";
    auto pathWith = [&](const std::string& suffix) { return base + suffix + extension; };
    return pathWith(suffixFor(preferences.frameGrabFilenameFormat, preferences.currentFrameFileNumber, now, pathWith));
}
