// Frame counts to SMPTE timecode and back, the player's localized texts and the texts of its error codes.
#pragma once

#include <Foundation/NSString.h>

#include <cstdint>

struct Timecode {
    int64_t hours = 0, minutes = 0, seconds = 0, frames = 0;
};

class UtilityClass {
public:
    UtilityClass() = delete;

    // Drop-frame counting applies at 29.97 and 59.94 only; `displayDrop` says whether it was used.
    static void ConvertFrameCountToTime(int64_t frameCount, double frameRate, bool isDropFrame, int64_t* hours,
                                        int64_t* minutes, int64_t* seconds, int64_t* frames, bool* displayDrop);
    static int64_t ConvertTimeToFrameCount(double frameRate, bool isDropFrame, int64_t hours, int64_t minutes,
                                           int64_t seconds, int64_t frames);
    static Timecode timecodeOfFrameCount(int64_t frameCount, double frameRate, bool isDropFrame, bool* displayDrop);
    static int64_t frameCountOfTimecode(const Timecode& timecode, double frameRate, bool isDropFrame);

    // Table "InfoPlist" of the application bundle; a key without an entry comes back as itself.
    static NSString* localizedStringForKey(NSString* key);
    static NSString* localizedStringForKey(const char* key) { return localizedStringForKey(NSString::string(key)); }
    // The text of a player error code (0 to 9, anything else "ErrorUnknown"), its "%d" filled with the code.
    static NSString* errorToString(int32_t code);
    static const char* errorKey(int32_t code);
};
