// The player's user defaults (domain com.velnor.kdt.LoPaKi-Playback): keys, registered values, and reads that
// take a stored value of the wrong type or outside its range as the default.
#pragma once

#include <Foundation/NSString.h>

#include <cstdint>

namespace PlayerDefaults {

constexpr const char* kTimecodeFormat = "timecodeFormat";
constexpr const char* kUseCCAudioTrack = "useCCAudioTrack";
constexpr const char* kCcAudioTrack = "ccAudioTrack";
constexpr const char* kUseAFDAudioTrack = "useAFDAudioTrack";
constexpr const char* kAfdAudioTrack = "afdAudioTrack";
constexpr const char* kDisplayFrameGrabOptions = "displayFrameGrabOptions";
constexpr const char* kGrabFileFormat = "grabFileFormat";
constexpr const char* kGrabQuality = "grabQuality";
constexpr const char* kGrabSuffixType = "grabSuffixType";
constexpr const char* kGrabPath = "grabPath";
constexpr const char* kIsLooping = "isLooping";
constexpr const char* kMuteAudio = "muteAudio";
constexpr const char* kVolume = "volume";
constexpr const char* kShowFileInfo = "showFileInfo";

constexpr double kUnityVolume = 400.0;
constexpr double kMaxVolume = 800.0;

// "~/Documents/VelnorLopakiGrab", expanded and standardized.
NSString* defaultGrabPath();

bool boolValue(const char* key, bool fallback);
// A whole number within min to max, else the fallback.
int64_t integerValue(const char* key, int64_t fallback, int64_t min, int64_t max);
double realValue(const char* key, double fallback, double min, double max);
NSString* stringValue(const char* key, NSString* fallback);
// The stored volume clamped to 0 to 800; 400 when none or not a number.
double volume();
bool hasValue(const char* key);

void setBool(const char* key, bool value);
void setInteger(const char* key, int64_t value);
void setReal(const char* key, double value);
void setString(const char* key, NSString* value);

}  // namespace PlayerDefaults
