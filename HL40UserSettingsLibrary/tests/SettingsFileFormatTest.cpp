// The settings file is read by other programs and exported to users: its nine section names, its 63 key names and
// their defaults, written out here as published, so that no change to the model's own constants goes unseen.
#include "PreferenceDictAudioInput.h"
#include "PreferenceDictAudioOutput.h"
#include "PreferenceDictCaptioning.h"
#include "PreferenceDictGeneral.h"
#include "PreferenceDictGenlock.h"
#include "PreferenceDictOutputResolution.h"
#include "PreferenceDictVideoInput.h"
#include "PreferenceDictVideoOutput.h"
#include "PreferenceDictWysiwyg.h"
#include "PreferenceKeys.h"

#include "TemporaryPreferencesRoot.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

using namespace com_velnor_kdt_HL40UserSettings;
using namespace com_velnor_kdt_DriverHelpers;

namespace {

// Checks the settings model against one table, in which each row ties a literal section and key
// name to the model's constant, a default and a closure that reads the value through the real
// getter. The first test compares names, the second reads each row with nothing stored, and the
// third writes each value with CFPreferences under the literal names and reads it back through the
// model. Each read builds and loads a new section object, so rows share no state except the
// preferences domain. A new key needs a row here and a change to the expected count.
const CFStringRef kDomain = CFSTR("com.velnor.kdt.Velnor HL40");
// Used both as the capacity offered to the delay getters and as the length of the stored array, so
// a stored table fits the buffer exactly.
constexpr int kDelayEntries = 39;
// One entry stands for the whole array. It has to stay below kDelayEntries, and lying away from
// the start it also shows that entries keep their position.
constexpr int kWatchedDelay = 5;

std::string text(CFStringRef string)
{
    // Leaves room for 255 bytes of UTF-8 and the terminating null; a longer name would not
    // convert, and the result of the call is not checked.
    char buffer[256] = {};
    CFStringGetCString(string, buffer, sizeof(buffer), kCFStringEncodingUTF8);
    return buffer;
}

// Decides which Core Foundation type storedValue creates for a row: a 32-bit number, a boolean, or
// an array of 64-bit numbers.
enum class Kind { Int32, Bool, Int64Array };

// What the model's getter gives for one key: read through a section freshly loaded from the domain.
using Read = std::function<long long()>;

// Wraps a callable that takes a section into a Read that takes nothing. Section cannot be deduced
// from the argument, so callers name it explicitly, as in through<CPreferenceDictVideoInput>.
template <class Section, class Get>
Read through(Get get)
{
    // The callable is captured by copy because the closure is kept in the static table long after
    // this function has returned.
    return [get] {
        // A new object on each call keeps values loaded for an earlier row from leaking into this
        // read.
        Section section;
        // Loading has to come before the getter runs, and doing it here rather than when the table
        // is built lets the read see what a test has just stored.
        section.loadFromPreferenceKey(kDomain);
        return get(section);
    };
}

// Handles the getters with a single reference parameter. Section and Value are both deduced from
// the member pointer, so the same template serves bool, int, unsigned and the enums; getters with
// more parameters need the helpers below.
template <class Section, class Value>
Read getter(void (Section::*get)(Value&))
{
    return through<Section>([get](Section& section) {
        Value value{};
        (section.*get)(value);
        // Brings every type to one that can be compared with the table: true becomes 1, and an
        // enum becomes its number.
        return static_cast<long long>(value);
    });
}

// Adapts the two array getters, which share a signature, and reports just the watched entry.
template <class Section>
Read delay(void (Section::*get)(long long*, int&))
{
    return through<Section>([get](Section& section) {
        long long values[kDelayEntries] = {};
        // A variable rather than the constant, because the getter takes the count by non-const
        // reference.
        int count = kDelayEntries;
        (section.*get)(values, count);
        return values[kWatchedDelay];
    });
}

// The getter fills all four controls at once, so a row picks one by index: 0 hue, 1 saturation, 2
// contrast, 3 brightness. A swapped key in the model shows up as a wrong value in the third test.
Read procamp(int which)
{
    return through<CPreferenceDictVideoInput>([which](CPreferenceDictVideoInput& section) {
        int values[4] = {};
        section.getAnalogProcamp(values[0], values[1], values[2], values[3]);
        return static_cast<long long>(values[which]);
    });
}

// Index 0 is analog, 1 is SDI and 2 is HDMI, following the getter's parameter order.
Read videoRouting(int which)
{
    return through<CPreferenceDictVideoOutput>([which](CPreferenceDictVideoOutput& section) {
        VideoOutputRoutingEnum values[3] = {};
        section.getRouting(values[0], values[1], values[2]);
        return static_cast<long long>(values[which]);
    });
}

// Pair `which` of one of the audio routings.
template <class Get>
Read pairs(Get get, int which)
{
    // Get is a small lambda that spreads the array over the getter's separate reference
    // parameters, so one helper can serve four routings of different sizes.
    return through<CPreferenceDictAudioOutput>([get, which](CPreferenceDictAudioOutput& section) {
        // Eight slots suit the largest routing, SDI. The others fill the first two or four and
        // leave the rest at 0, so the index must stay below the number of pairs the routing has.
        AudioPairSelectorEnum values[8] = {};
        get(section, values);
        return static_cast<long long>(values[which]);
    });
}

// Valid indexes are 0 and 1.
Read aesEbu(int which)
{
    return pairs([](auto& s, AudioPairSelectorEnum* p) { s.getAesEbuRouting(p[0], p[1]); }, which);
}

// Valid indexes are 0 to 3. This is the analog audio routing; the analog video routing is read by
// videoRouting(0).
Read analog(int which)
{
    return pairs([](auto& s, AudioPairSelectorEnum* p) { s.getAnalogRouting(p[0], p[1], p[2], p[3]); }, which);
}

// Valid indexes are 0 to 7, where index 7 is the pair for channels 15 and 16.
Read sdi(int which)
{
    return pairs(
        [](auto& s, AudioPairSelectorEnum* p) { s.getSDIRouting(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]); },
        which);
}

// Valid indexes are 0 to 3.
Read hdmi(int which)
{
    return pairs([](auto& s, AudioPairSelectorEnum* p) { s.getHDMIRouting(p[0], p[1], p[2], p[3]); }, which);
}

// One setting as the file holds it and as the model sees it. The literal names and the default are
// the expected side; the constant and the closure are the side under test.
struct KeyRow {
    const char* section;
    const char* key;
    // Compared with the literal key only in the name test; storing uses the literals, so a wrong
    // constant also makes the read-back miss the value.
    CFStringRef constant;
    Kind kind;
    // Booleans are held as 0 or 1, matching what the closures return.
    long long defaultValue;  // of every entry, for an array
    // Loads afresh on each call, so it can be called before and after a value is stored.
    Read read;
};

using General = CPreferenceDictGeneral;
using Genlock = CPreferenceDictGenlock;
using Output = CPreferenceDictOutputResolution;
using VideoIn = CPreferenceDictVideoInput;
using AudioIn = CPreferenceDictAudioInput;
using AudioOut = CPreferenceDictAudioOutput;
using VideoOut = CPreferenceDictVideoOutput;
using Captions = CPreferenceDictCaptioning;
using Wysiwyg = CPreferenceDictWysiwyg;

const std::vector<KeyRow>& keyRows()
{
    // Built on the first call, which comes from inside a test, so it does not depend on the order
    // in which globals of different source files are initialised. Later calls return the same
    // table.
    static const std::vector<KeyRow> rows = {
        {"general", "analog_black_level", g_strValueKeyNameAnalogBlackLevel, Kind::Int32, 0,
         getter(&General::getBlackLevel)},
        {"general", "allow_super_white", g_strValueKeyNameAllowSuperWhite, Kind::Bool, true,
         getter(&General::getAllowSuperWhite)},
        {"general", "allow_super_black", g_strValueKeyNameAllowSuperBlack, Kind::Bool, true,
         getter(&General::getAllowSuperBlack)},
        {"genlock", "horizontal_delay", g_strValueKeyNameHDelay, Kind::Int64Array, 0,
         delay(&Genlock::getHorizontalDelay)},
        {"genlock", "vertical_delay", g_strValueKeyNameVDelay, Kind::Int64Array, 0, delay(&Genlock::getVerticalDelay)},
        {"genlock", "resolution", g_strValueKeyNameGenlockResolution, Kind::Int32, 0, getter(&Genlock::getResolution)},
        {"genlock", "use_external", g_strValueKeyNameUseExternal, Kind::Bool, false,
         getter(&Genlock::useExternalGenlock)},
        {"genlock", "enable_flywheel", g_strValueKeyNameEnableFlywheel, Kind::Bool, true,
         getter(&Genlock::getFlywheelEnable)},
        {"genlock", "max_recovery_time", g_strValueKeyNameMaxRecoveryTime, Kind::Int32, 7,
         getter(&Genlock::getMaxRecoveryTime)},
        {"genlock", "max_unlocked_time", g_strValueKeyNameMaxUnlockedTime, Kind::Int32, 7,
         getter(&Genlock::getMaxUnlockedTime)},
        {"primary_video_channel", "resolution", g_strValueKeyNameResolution, Kind::Int32, 0,
         getter(&Output::GetResolution)},
        {"primary_video_channel", "automatic", g_strValueKeyNameAutomatic, Kind::Bool, true,
         getter(&Output::GetAutomateResolution)},
        {"video_input", "source", g_strValueKeyNameVideoInputSource, Kind::Int32, 0, getter(&VideoIn::getSource)},
        {"video_input", "resolution", g_strValueKeyNameVideoInputResolution, Kind::Int32, 0,
         getter(&VideoIn::getResolution)},
        {"video_input", "pulldown_removal_start_offset", g_strValueKeyNamePulldownRemovalStartOffset, Kind::Int32, 0,
         getter(&VideoIn::getPulldownRemovalStartOffset)},
        {"video_input", "aspect_ratio_conversion_method", g_strValueKeyNameVideoInputAspectRatioConversionMethod,
         Kind::Int32, 0, getter(&VideoIn::getAspectRatioConversionMethod)},
        {"video_input", "enable_varicam", g_strValueKeyNameEnableVaricam, Kind::Bool, false,
         getter(&VideoIn::getEnableVaricam)},
        {"video_input", "analog_procamp_hue", g_strValueKeyNameAnalogHue, Kind::Int32, 32767, procamp(0)},
        {"video_input", "analog_procamp_saturation", g_strValueKeyNameAnalogSaturation, Kind::Int32, 32767,
         procamp(1)},
        {"video_input", "analog_procamp_contrast", g_strValueKeyNameAnalogContrast, Kind::Int32, 32767, procamp(2)},
        {"video_input", "analog_procamp_brightness", g_strValueKeyNameAnalogBrightness, Kind::Int32, 32767,
         procamp(3)},
        {"audio_input", "source", g_strValueKeyNameAudioInputSource, Kind::Int32, 2, getter(&AudioIn::getSource)},
        {"audio_output", "enable_routing", g_strValueKeyNameEnableRouting, Kind::Bool, false,
         getter(&AudioOut::isRoutingTableEnabled)},
        {"audio_output", "aes_ebu_level_adjustement", g_strValueKeyNameAesEbuLevelAdjustement, Kind::Bool, false,
         getter(&AudioOut::getAesEbuLevelAdjustement)},
        {"audio_output", "aes_ebu_routing_1_2", g_strValueKeyNameAesEbuRouting1, Kind::Int32, 0, aesEbu(0)},
        {"audio_output", "aes_ebu_routing_3_4", g_strValueKeyNameAesEbuRouting2, Kind::Int32, 1, aesEbu(1)},
        {"audio_output", "analog_routing_1_2", g_strValueKeyNameAnalogRouting1, Kind::Int32, 0, analog(0)},
        {"audio_output", "analog_routing_3_4", g_strValueKeyNameAnalogRouting2, Kind::Int32, 1, analog(1)},
        {"audio_output", "analog_routing_5_6", g_strValueKeyNameAnalogRouting3, Kind::Int32, 2, analog(2)},
        {"audio_output", "analog_routing_7_8", g_strValueKeyNameAnalogRouting4, Kind::Int32, 3, analog(3)},
        {"audio_output", "sdi_routing_1_2", g_strValueKeyNameSdiRouting1, Kind::Int32, 0, sdi(0)},
        {"audio_output", "sdi_routing_3_4", g_strValueKeyNameSdiRouting2, Kind::Int32, 1, sdi(1)},
        {"audio_output", "sdi_routing_5_6", g_strValueKeyNameSdiRouting3, Kind::Int32, 2, sdi(2)},
        {"audio_output", "sdi_routing_7_8", g_strValueKeyNameSdiRouting4, Kind::Int32, 3, sdi(3)},
        {"audio_output", "sdi_routing_9_10", g_strValueKeyNameSdiRouting5, Kind::Int32, 4, sdi(4)},
        {"audio_output", "sdi_routing_11_12", g_strValueKeyNameSdiRouting6, Kind::Int32, 5, sdi(5)},
        {"audio_output", "sdi_routing_13_14", g_strValueKeyNameSdiRouting7, Kind::Int32, 6, sdi(6)},
        {"audio_output", "sdi_routing_15_16", g_strValueKeyNameSdiRouting8, Kind::Int32, 7, sdi(7)},
        {"audio_output", "hdmi_routing_1_2", g_strValueKeyNameHdmiRouting1, Kind::Int32, 0, hdmi(0)},
        {"audio_output", "hdmi_routing_3_4", g_strValueKeyNameHdmiRouting2, Kind::Int32, 1, hdmi(1)},
        {"audio_output", "hdmi_routing_5_6", g_strValueKeyNameHdmiRouting3, Kind::Int32, 2, hdmi(2)},
        {"audio_output", "hdmi_routing_7_8", g_strValueKeyNameHdmiRouting4, Kind::Int32, 3, hdmi(3)},
        {"audio_output", "number_of_active_hdmi_channels", g_strValueKeyNameNumberOfActiveHdmiChannels, Kind::Int32,
         8, getter(&AudioOut::getNumberOfActiveHDMIChannels)},
        {"video_output", "analog_output_routing", g_strValueKeyNameAnalogRouting, Kind::Int32, 0, videoRouting(0)},
        {"video_output", "sdi_output_routing", g_strValueKeyNameSdiRouting, Kind::Int32, 0, videoRouting(1)},
        {"video_output", "hdmi_output_routing", g_strValueKeyNameHdmiRouting, Kind::Int32, 0, videoRouting(2)},
        {"video_output", "convert_16_9_to_4_3_method", g_strValueKeyNameVideoOutputAspectRatioConversionMethod,
         Kind::Int32, 0, getter(&VideoOut::getAspectRatioConversionMethod)},
        {"video_output", "pulldown_sequence", g_strValueKeyNamePulldownSequence, Kind::Int32, 0,
         getter(&VideoOut::getPulldownSequence)},
        {"video_output", "still_mode", g_strValueKeyNameStillMode, Kind::Int32, 2, getter(&VideoOut::getStillMode)},
        {"video_output", "force_hdmi_output_rgb", g_strValueKeyNameForceHdmiOutputRgb, Kind::Int32, 0,
         getter(&VideoOut::getForceHdmiOutputRgb)},
        {"video_output", "hdmi_Calibration_Enable", g_strValueKeyNameHdmiCalibrationEnable, Kind::Bool, false,
         getter(&VideoOut::getHdmiCalibrationEnable)},
        {"video_output", "force_component_output_rgb", g_strValueKeyNameForceComponentOutputRgb, Kind::Bool, false,
         getter(&VideoOut::getForceComponentOutputRgb)},
        {"video_output", "three_dimension_monitoring_method", g_strValueKeyName3dMonitoringMethod, Kind::Int32, 0,
         getter(&VideoOut::get3dMonitoringMethod)},
        {"captioning", "enable_at_capture", g_strValueKeyNameEnableAtCapture, Kind::Bool, false,
         getter(&Captions::getEnableAtCapture)},
        {"captioning", "enable_at_playback", g_strValueKeyNameEnableAtPlayback, Kind::Bool, false,
         getter(&Captions::getEnableAtPlayback)},
        {"captioning", "enable_sdi_vanc", g_strValueKeyNameEnableSdiVanc, Kind::Bool, false,
         getter(&Captions::getEnableSdiVanc)},
        {"captioning", "enable_sd_sdi_line21", g_strValueKeyNameEnableSdSdiLine21, Kind::Bool, false,
         getter(&Captions::getEnableSdSdiLine21)},
        {"captioning", "enable_sd_analog_line21", g_strValueKeyNameEnableSdAnalogLine21, Kind::Bool, false,
         getter(&Captions::getEnableSdAnalogLine21)},
        {"captioning", "enable_afd_at_capture", g_strValueKeyNameEnableAFDAtCapture, Kind::Bool, false,
         getter(&Captions::getEnableAFDAtCapture)},
        {"captioning", "enable_afd_at_playback", g_strValueKeyNameEnableAFDAtPlayback, Kind::Bool, false,
         getter(&Captions::getEnableAFDAtPlayback)},
        {"wysiwyg", "wysiwyg_video_format", g_strValueKeyNameWysiwygVideoFormat, Kind::Int32, 0,
         getter(&Wysiwyg::getVideoFormat)},
        {"wysiwyg", "wysiwyg_scale_to_fit", g_strValueKeyNameWysiwygScaleToFit, Kind::Bool, false,
         getter(&Wysiwyg::getScaleToFit)},
        {"wysiwyg", "wysiwyg_alpha_only", g_strValueKeyNameWysiwygAlphaOnly, Kind::Bool, false,
         getter(&Wysiwyg::getAlphaOnly)},
    };
    return rows;
}

// A value other than the default, as the file stores it: the next integer, the other boolean, or a delay table
// whose watched entry is 16.
CFTypeRef storedValue(const KeyRow& row, long long* expected)
{
    // Each path returns a reference the caller owns and must release, and sets the value the
    // getter should then give.
    switch (row.kind) {
    case Kind::Bool:
        *expected = !row.defaultValue;
        // The two booleans are shared constants, not new objects; retaining one balances the
        // caller's CFRelease, so the caller can treat all kinds alike.
        return CFRetain(row.defaultValue ? kCFBooleanFalse : kCFBooleanTrue);
    case Kind::Int32: {
        // A default of 0 becomes 1 and any other default goes down by one: 7 gives 6, 8 gives 7
        // and 32767 gives 32766. The result therefore differs from the default in every row.
        const int value = int(row.defaultValue == 0 ? 1 : row.defaultValue - 1);
        *expected = value;
        // The number is copied into the new object, so passing the address of a local is fine.
        return CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &value);
    }
    // Leaves the switch for the array code below, which is reached for this kind alone.
    case Kind::Int64Array:
        break;
    }
    // With these callbacks the array retains each element it is given and releases it when the
    // array is destroyed.
    CFMutableArrayRef array = CFArrayCreateMutable(kCFAllocatorDefault, kDelayEntries, &kCFTypeArrayCallBacks);
    for (long long i = 0; i < kDelayEntries; ++i) {
        // Gives 1, 4, 7 and so on up to 115 at index 38. All entries differ, so a read shifted by
        // one place would give 13 or 19 instead of 16 at index 5.
        const long long value = 3 * i + 1;
        CFNumberRef number = CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt64Type, &value);
        CFArrayAppendValue(array, number);
        // The array holds its own reference by now, so the one from CFNumberCreate is given up
        // here.
        CFRelease(number);
    }
    *expected = 3 * kWatchedDelay + 1;
    return array;
}

// Writes the section as another program would: one dictionary under the section's name, holding this key only.
void storeOnly(const KeyRow& row, CFTypeRef value)
{
    // Both names come from the row's literals and not from the model's constants; with the
    // constants, a wrong name would be written and read alike and go unnoticed.
    CFStringRef section = CFStringCreateWithCString(kCFAllocatorDefault, row.section, kCFStringEncodingUTF8);
    CFStringRef key = CFStringCreateWithCString(kCFAllocatorDefault, row.key, kCFStringEncodingUTF8);
    // A capacity of 0 sets no limit on the number of entries.
    CFMutableDictionaryRef dictionary = CFDictionaryCreateMutable(kCFAllocatorDefault, 0,
                                                                  &kCFTypeDictionaryKeyCallBacks,
                                                                  &kCFTypeDictionaryValueCallBacks);
    CFDictionarySetValue(dictionary, key, value);
    // Replaces the whole section in the domain. After the row for allow_super_white is stored, the
    // analog_black_level value from the row before is gone, so neighbouring keys are back at their
    // defaults.
    CFPreferencesSetAppValue(section, dictionary, kDomain);
    // Writes the pending change out before the row's closure loads the domain.
    CFPreferencesAppSynchronize(kDomain);
    // Balances the three Create calls above; the caller's value is not released here, since it
    // still belongs to the caller.
    CFRelease(dictionary);
    CFRelease(key);
    CFRelease(section);
}

TEST(SettingsFileFormatTest, SectionAndKeyNamesAreThePublishedOnes)
{
    // The nine sections are listed separately because the rows carry section names as literals
    // only, without the model's constant for them.
    const std::pair<CFStringRef, const char*> sections[] = {
        {g_strSectionKeyNameGeneral, "general"},         {g_strSectionKeyNameGenlock, "genlock"},
        {g_strSectionKeyNameOutputResolution, "primary_video_channel"},
        {g_strSectionKeyNameVideoInput, "video_input"}, {g_strSectionKeyNameAudioInput, "audio_input"},
        {g_strSectionKeyNameAudioOutput, "audio_output"}, {g_strSectionKeyNameVideoOutput, "video_output"},
        {g_strSectionKeyNameCaptioning, "captioning"},   {g_strSectionKeyNameWysiwyg, "wysiwyg"},
    };
    for (const auto& [constant, name] : sections) {
        // Since text returns a std::string, this compares characters; two char pointers would be
        // compared by address.
        EXPECT_EQ(text(constant), name);
    }
    // Stops the test if a row is missing or added, since a removed row would otherwise simply go
    // unchecked.
    ASSERT_EQ(keyRows().size(), 63u);
    std::set<std::string> keys;
    for (const KeyRow& row : keyRows()) {
        EXPECT_EQ(text(row.constant), row.key) << row.section;
        // The section is part of the entry because key names repeat across sections: "resolution"
        // occurs in three and "source" in two.
        keys.insert(std::string(row.section) + "/" + row.key);
    }
    // The set drops duplicates, so a size of 63 shows that no section and key pair is listed
    // twice.
    EXPECT_EQ(keys.size(), 63u);
}

TEST(SettingsFileFormatTest, AFreshUserReadsThePublishedDefaults)
{
    // Created before the first read and alive until the test ends. The expected defaults come out
    // only if the domain holds none of these keys.
    TemporaryPreferencesRoot root;
    for (const KeyRow& row : keyRows()) {
        // EXPECT lets the loop go on, so one run reports every default that differs, each labelled
        // with its section and key.
        EXPECT_EQ(row.read(), row.defaultValue) << row.section << "/" << row.key;
    }
}

// A value stored under the published section and key names, as an exported file holds it, is the one read.
TEST(SettingsFileFormatTest, EachKeyIsReadFromItsPublishedPlace)
{
    // One root serves all rows, so sections stored for earlier rows remain in the domain;
    // storeOnly replaces just the section it writes.
    TemporaryPreferencesRoot root;
    for (const KeyRow& row : keyRows()) {
        // Filled in by storedValue together with the object, which keeps the stored and the
        // expected value in step.
        long long expected = 0;
        CFTypeRef value = storedValue(row, &expected);
        storeOnly(row, value);
        // The dictionary made in storeOnly took its own reference, so the test can give up its own
        // before reading.
        CFRelease(value);
        // The expected value differs from the default in every row, so a getter that misses the
        // stored value and falls back cannot pass here.
        EXPECT_EQ(row.read(), expected) << row.section << "/" << row.key;
    }
}

}  // namespace
