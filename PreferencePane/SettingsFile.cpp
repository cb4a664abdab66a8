/*
 * Reads a property list from disk and accepts or refuses it as a whole, by comparing it with a
 * table of sections and their keys. read() parses the file, then checks each known section that is
 * present against its table entry; section() picks one section out of a file. Missing keys are
 * allowed, wrong types are not. Nothing here changes a setting: the caller gets the dictionary and
 * applies it.
 */
#include "SettingsFile.h"

#include "PreferenceKeys.h"

#include <vector>

namespace {

// One section's expected shape. The keys are held as pointers to the key variables and are
// dereferenced at lookup.
struct Section {
    const CFStringRef* key;
    std::vector<const CFStringRef*> values;   // numbers or booleans
    std::vector<const CFStringRef*> arrays;   // arrays of numbers
};

// The table is built once, at the first call. A key has to be listed here for its type to be
// checked; the check ignores unlisted keys.
const std::vector<Section>& sections()
{
    static const std::vector<Section> all = {
        {&g_strSectionKeyNameGeneral,
         {&g_strValueKeyNameAnalogBlackLevel, &g_strValueKeyNameAllowSuperWhite, &g_strValueKeyNameAllowSuperBlack},
         {}},
        {&g_strSectionKeyNameGenlock,
         {&g_strValueKeyNameGenlockResolution, &g_strValueKeyNameUseExternal, &g_strValueKeyNameEnableFlywheel,
          &g_strValueKeyNameMaxRecoveryTime, &g_strValueKeyNameMaxUnlockedTime},
         {&g_strValueKeyNameHDelay, &g_strValueKeyNameVDelay}},
        {&g_strSectionKeyNameOutputResolution, {&g_strValueKeyNameResolution, &g_strValueKeyNameAutomatic}, {}},
        {&g_strSectionKeyNameVideoInput,
         {&g_strValueKeyNameVideoInputSource, &g_strValueKeyNameVideoInputResolution,
          &g_strValueKeyNamePulldownRemovalStartOffset, &g_strValueKeyNameVideoInputAspectRatioConversionMethod,
          &g_strValueKeyNameEnableVaricam, &g_strValueKeyNameAnalogHue, &g_strValueKeyNameAnalogSaturation,
          &g_strValueKeyNameAnalogContrast, &g_strValueKeyNameAnalogBrightness},
         {}},
        {&g_strSectionKeyNameAudioInput, {&g_strValueKeyNameAudioInputSource}, {}},
        {&g_strSectionKeyNameAudioOutput,
         {&g_strValueKeyNameEnableRouting, &g_strValueKeyNameAesEbuLevelAdjustement, &g_strValueKeyNameAesEbuRouting1,
          &g_strValueKeyNameAesEbuRouting2, &g_strValueKeyNameAnalogRouting1, &g_strValueKeyNameAnalogRouting2,
          &g_strValueKeyNameAnalogRouting3, &g_strValueKeyNameAnalogRouting4, &g_strValueKeyNameSdiRouting1,
          &g_strValueKeyNameSdiRouting2, &g_strValueKeyNameSdiRouting3, &g_strValueKeyNameSdiRouting4,
          &g_strValueKeyNameSdiRouting5, &g_strValueKeyNameSdiRouting6, &g_strValueKeyNameSdiRouting7,
          &g_strValueKeyNameSdiRouting8, &g_strValueKeyNameHdmiRouting1, &g_strValueKeyNameHdmiRouting2,
          &g_strValueKeyNameHdmiRouting3, &g_strValueKeyNameHdmiRouting4,
          &g_strValueKeyNameNumberOfActiveHdmiChannels},
         {}},
        {&g_strSectionKeyNameVideoOutput,
         {&g_strValueKeyNameAnalogRouting, &g_strValueKeyNameSdiRouting, &g_strValueKeyNameHdmiRouting,
          &g_strValueKeyNameVideoOutputAspectRatioConversionMethod, &g_strValueKeyNamePulldownSequence,
          &g_strValueKeyNameStillMode, &g_strValueKeyNameForceHdmiOutputRgb, &g_strValueKeyNameHdmiCalibrationEnable,
          &g_strValueKeyNameForceComponentOutputRgb, &g_strValueKeyName3dMonitoringMethod},
         {}},
        {&g_strSectionKeyNameCaptioning,
         {&g_strValueKeyNameEnableAtCapture, &g_strValueKeyNameEnableAtPlayback, &g_strValueKeyNameEnableSdiVanc,
          &g_strValueKeyNameEnableSdSdiLine21, &g_strValueKeyNameEnableSdAnalogLine21,
          &g_strValueKeyNameEnableAFDAtCapture, &g_strValueKeyNameEnableAFDAtPlayback},
         {}},
        {&g_strSectionKeyNameWysiwyg,
         {&g_strValueKeyNameWysiwygVideoFormat, &g_strValueKeyNameWysiwygScaleToFit,
          &g_strValueKeyNameWysiwygAlphaOnly},
         {}},
    };
    return all;
}

id valueOf(NSDictionary* dictionary, CFStringRef key) { return dictionary->objectForKey(NSString::fromCF(key)); }

// Booleans pass as well, since a property list's true and false are read as NSNumber; a null value
// gives false.
bool isNumber(id value) { return dynamic_cast<NSNumber*>(value) != nullptr; }

bool isArrayOfNumbers(id value)
{
    auto* array = dynamic_cast<NSArray*>(value);
    if (!array)
        return false;
    // An empty array passes, because no element contradicts the rule.
    for (NSUInteger i = 0; i < array->count(); ++i) {
        if (!isNumber(array->objectAtIndex(i)))
            return false;
    }
    return true;
}

bool sectionIsSound(const Section& shape, NSDictionary* section)
{
    for (const CFStringRef* key : shape.values) {
        id value = valueOf(section, *key);
        // An absent key is accepted; only a present value of another type fails the section.
        if (value && !isNumber(value))
            return false;
    }
    for (const CFStringRef* key : shape.arrays) {
        id value = valueOf(section, *key);
        if (value && !isArrayOfNumbers(value))
            return false;
    }
    return true;
}

}  // namespace

namespace SettingsFile {

NSDictionary* read(NSString* path)
{
    NSData* data = NSData::dataWithContentsOfFile(path);
    if (!data)
        return nullptr;
    // The cast gives null both for data that does not parse and for a list whose root is an array,
    // a string or another type.
    auto* file = dynamic_cast<NSDictionary*>(
        NSPropertyListSerialization::propertyListWithData(data, NSPropertyListImmutable, nullptr, nullptr));
    if (!file)
        return nullptr;
    bool anySection = false;
    for (const Section& shape : sections()) {
        id value = valueOf(file, *shape.key);
        if (!value)
            continue;
        auto* section = dynamic_cast<NSDictionary*>(value);
        // One bad section refuses the whole file, even when the sections before it were good, so
        // the caller cannot apply half of it.
        if (!section || !sectionIsSound(shape, section))
            return nullptr;
        anySection = true;
    }
    // A dictionary with none of the known sections is refused: {"a": 1} gives null, while a file
    // with just a sound genlock section is returned.
    return anySection ? file : nullptr;
}

// Falling back to an empty dictionary lets callers look keys up without a null test.
NSDictionary* section(NSDictionary* file, CFStringRef key)
{
    auto* found = dynamic_cast<NSDictionary*>(valueOf(file, key));
    return found ? found : NSDictionary::dictionary();
}

}  // namespace SettingsFile
