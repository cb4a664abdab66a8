// Reading and writing the calibration domain and calibration files.
#include "CalibrationStore.h"

#include "GlobalSaveRight.h"
#include "HDMICalibrationDomain.h"
#include "StartingUserFiles.h"

#include <CoreFoundation/CoreFoundation.h>
#include <Machine/RootInReserve.h>

#include <fstream>
#include <iterator>

namespace CalibrationStore {

namespace {

// Moves a calibration between CalibrationState, the preferences domain and property-list files.
// Loading turns stored arrays into lookup tables, then hands them and the proc amp to the state,
// which sends them on. Saving runs the other way: once the right is checked, the state's values
// are wrapped as CF objects, set for any user and written out by a final synchronize. Reading a
// file only yields a StoredCalibration; applying it is left to the caller. Objects from create or
// copy calls end up owned by a CFHolder, while values taken out of a dictionary or array stay
// borrowed from it.
constexpr CFIndex kEntries = 1024;

// Releases a CF object it was handed when it goes.
class CFHolder {
public:
    // Takes over the caller's reference without retaining it, so a borrowed object must not be
    // passed in. Null is accepted and skipped on destruction, since CFRelease must not be given
    // null.
    explicit CFHolder(CFTypeRef object = nullptr) : m_object(object) {}
    ~CFHolder()
    {
        if (m_object)
            CFRelease(m_object);
    }
    // A copy would release the same reference a second time.
    CFHolder(const CFHolder&) = delete;
    CFHolder& operator=(const CFHolder&) = delete;
    CFTypeRef get() const { return m_object; }

private:
    CFTypeRef m_object;
};

bool isNumber(CFTypeRef value)
{
    return value && CFGetTypeID(value) == CFNumberGetTypeID();
}

bool isDictionary(CFTypeRef value)
{
    return value && CFGetTypeID(value) == CFDictionaryGetTypeID();
}

// The cast is unchecked, so callers test isNumber first.
double doubleOf(CFTypeRef number)
{
    double value = 0;
    CFNumberGetValue(static_cast<CFNumberRef>(number), kCFNumberDoubleType, &value);
    return value;
}

// Needs isNumber first, like doubleOf. A fractional number loses its fraction here.
int64_t integerOf(CFTypeRef number)
{
    SInt64 value = 0;
    CFNumberGetValue(static_cast<CFNumberRef>(number), kCFNumberSInt64Type, &value);
    return value;
}

// A table from an array of numbers: at least (or, when `exact`, exactly) 1024 of them.
bool tableFrom(CFTypeRef value, bool exact, RGBLookupUserClientTable& table)
{
    if (!value || CFGetTypeID(value) != CFArrayGetTypeID())
        return false;
    auto array = static_cast<CFArrayRef>(value);
    const CFIndex count = CFArrayGetCount(array);
    // An array of 1025 numbers passes when `exact` is false, with the last one ignored, and fails
    // when it is true.
    if (exact ? count != kEntries : count < kEntries)
        return false;
    for (CFIndex i = 0; i < kEntries; ++i) {
        CFTypeRef entry = CFArrayGetValueAtIndex(array, i);
        if (!isNumber(entry))
            return false;
        // Entries are written as they are checked: a non-number at index 500 leaves 0 to 499
        // already replaced. Callers must therefore drop the table on failure.
        table.entries[i] = ValueIn10bitUnsigned(doubleOf(entry));
    }
    return true;
}

// Fills indexes 0, 1 and 2 in the order of LookupColour and stops at the first colour that fails.
bool tablesFrom(CFTypeRef red, CFTypeRef green, CFTypeRef blue, bool exact, LookupTables& tables)
{
    return tableFrom(red, exact, tables[0]) && tableFrom(green, exact, tables[1]) && tableFrom(blue, exact, tables[2]);
}

// The caller owns the result, which is null when the key is not found.
CFTypeRef copyStored(CFStringRef key)
{
    return CFPreferencesCopyAppValue(key, kHDMICalibrationDomain);
}

CFNumberRef copyNumber(int64_t value)
{
    SInt64 number = value;
    return CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt64Type, &number);
}

// The array retains what is appended, so each number's own reference can go at the end of its
// pass. The caller owns the array.
CFArrayRef copyTableArray(const RGBLookupUserClientTable& table)
{
    CFMutableArrayRef array = CFArrayCreateMutable(kCFAllocatorDefault, kEntries, &kCFTypeArrayCallBacks);
    for (CFIndex i = 0; i < kEntries; ++i) {
        CFHolder number(copyNumber(table.entries[i]));
        CFArrayAppendValue(array, number.get());
    }
    return array;
}

// Changes the cached preferences; synchronizeForAnyUser has to follow to write them out.
void setForAnyUser(CFStringRef key, CFTypeRef value)
{
    CFPreferencesSetValue(key, value, kHDMICalibrationDomain, kCFPreferencesAnyUser, kCFPreferencesCurrentHost);
}

bool synchronizeForAnyUser()
{
    return CFPreferencesSynchronize(kHDMICalibrationDomain, kCFPreferencesAnyUser, kCFPreferencesCurrentHost);
}

std::string systemFilePath()
{
    CFHolder path(HDMICalibrationCopyFilePath());
    if (!path.get())
        return {};
    char buffer[4096];
    // A path that does not fit the buffer with its terminator gives an empty string, which
    // copySystemFileTo takes as failure.
    return CFStringGetCString(static_cast<CFStringRef>(path.get()), buffer, sizeof buffer, kCFStringEncodingUTF8)
        ? std::string(buffer)
        : std::string();
}

}  // namespace

void reloadSettings(CalibrationState& state)
{
    CFHolder red(copyStored(kHDMICalibrationRedLUTKey)), green(copyStored(kHDMICalibrationGreenLUTKey)),
        blue(copyStored(kHDMICalibrationBlueLUTKey));
    // Read into a local so that a half-filled set from a failed tablesFrom never reaches the
    // state.
    LookupTables tables{};
    if (tablesFrom(red.get(), green.get(), blue.get(), false, tables))
        state.setTables(tables);
    else
        state.sendFlatLUT();

    CFHolder procamps(copyStored(kHDMICalibrationProcampsKey));
    // These neutral values survive only when no dictionary is stored. Inside a dictionary, a
    // missing or non-numeric entry becomes 0.
    uint32_t hue = kNeutralHue, chroma = kNeutralProcamp;
    if (isDictionary(procamps.get())) {
        auto dictionary = static_cast<CFDictionaryRef>(procamps.get());
        CFTypeRef storedHue = CFDictionaryGetValue(dictionary, kHDMICalibrationHueKey);
        CFTypeRef storedChroma = CFDictionaryGetValue(dictionary, kHDMICalibrationChromaKey);
        hue = isNumber(storedHue) ? uint32_t(integerOf(storedHue)) : 0;
        chroma = isNumber(storedChroma) ? uint32_t(integerOf(storedChroma)) : 0;
    }
    state.setHardwareHueAndChroma(hue, chroma);
    state.sendProcamp();
}

std::optional<int64_t> storedOutputResolution()
{
    CFHolder value(copyStored(kHDMICalibrationOutputResolutionKey));
    // A number stored as floating point is refused even when it is whole, such as 3.0.
    if (!isNumber(value.get()) || CFNumberIsFloatType(static_cast<CFNumberRef>(value.get())))
        return std::nullopt;
    return integerOf(value.get());
}

bool saveToSystemFile(const CalibrationState& state, int outputResolution)
{
    // Checked before root is taken or a key is set, so a refusal leaves the domain untouched.
    if (!GlobalSaveRight::isGranted())
        return false;
    // The utility's one act as root: the file every user reads lies in root's folder. Everything else, the toolkit
    // and its other threads included, runs as the person.
    Machine::RootForThisThread asRoot;
    // Refreshes the cached domain before the new values go in. Its result is ignored; the
    // synchronize after the last key decides what is returned.
    synchronizeForAnyUser();
    // Same order as the tables, because one index picks both.
    static const CFStringRef keys[3] = {kHDMICalibrationRedLUTKey, kHDMICalibrationGreenLUTKey,
                                        kHDMICalibrationBlueLUTKey};
    for (int colour = 0; colour < 3; ++colour) {
        CFHolder array(copyTableArray(state.tables()[colour]));
        setForAnyUser(keys[colour], array.get());
    }
    CFMutableDictionaryRef procamps = CFDictionaryCreateMutable(kCFAllocatorDefault, 2, &kCFTypeDictionaryKeyCallBacks,
                                                                &kCFTypeDictionaryValueCallBacks);
    CFHolder procampsHolder(procamps);
    CFHolder hue(copyNumber(state.hardwareHueValue())), chroma(copyNumber(state.hardwareChromaValue()));
    CFDictionarySetValue(procamps, kHDMICalibrationHueKey, hue.get());
    CFDictionarySetValue(procamps, kHDMICalibrationChromaKey, chroma.get());
    setForAnyUser(kHDMICalibrationProcampsKey, procamps);
    CFHolder resolution(copyNumber(outputResolution));
    setForAnyUser(kHDMICalibrationOutputResolutionKey, resolution.get());
    return synchronizeForAnyUser();
}

std::optional<StoredCalibration> readCalibrationFile(const std::string& path)
{
    std::vector<uint8_t> bytes;
    if (!StartingUserFiles::read(path, bytes))
        return std::nullopt;
    return calibrationFromBytes(bytes);
}

std::optional<StoredCalibration> calibrationFromBytes(const std::vector<uint8_t>& bytes)
{
    CFHolder data(CFDataCreate(kCFAllocatorDefault, bytes.data(), CFIndex(bytes.size())));
    CFHolder list(CFPropertyListCreateWithData(kCFAllocatorDefault, static_cast<CFDataRef>(data.get()),
                                               kCFPropertyListImmutable, nullptr, nullptr));
    // Bytes that do not parse as a property list give null, which is turned away here too.
    if (!isDictionary(list.get()))
        return std::nullopt;
    auto file = static_cast<CFDictionaryRef>(list.get());
    StoredCalibration calibration;
    if (!tablesFrom(CFDictionaryGetValue(file, kHDMICalibrationRedLUTKey),
                    CFDictionaryGetValue(file, kHDMICalibrationGreenLUTKey),
                    CFDictionaryGetValue(file, kHDMICalibrationBlueLUTKey), true, calibration.tables))
        return std::nullopt;
    CFTypeRef procamps = CFDictionaryGetValue(file, kHDMICalibrationProcampsKey);
    if (!isDictionary(procamps))
        return std::nullopt;
    CFTypeRef hue = CFDictionaryGetValue(static_cast<CFDictionaryRef>(procamps), kHDMICalibrationHueKey);
    CFTypeRef chroma = CFDictionaryGetValue(static_cast<CFDictionaryRef>(procamps), kHDMICalibrationChromaKey);
    // The chroma range is checked before the narrowing below, which would otherwise wrap:
    // 4294967296 would become 0.
    if (!isNumber(hue) || !isNumber(chroma) || integerOf(chroma) < 0 || integerOf(chroma) > int64_t(UINT32_MAX))
        return std::nullopt;
    // The remainder makes the value fit int32_t and keeps its sign: 36500 gives 500 and -100 stays
    // -100.
    calibration.hue = HDMICalibrationStoredHue(int32_t(integerOf(hue) % 36000));
    calibration.chroma = uint32_t(integerOf(chroma));
    CFTypeRef resolution = CFDictionaryGetValue(file, kHDMICalibrationOutputResolutionKey);
    // Absence is fine and leaves outputResolution empty; a value of another type rejects the whole
    // file.
    if (resolution && !isNumber(resolution))
        return std::nullopt;
    if (resolution)
        calibration.outputResolution = integerOf(resolution);
    return calibration;
}

bool copySystemFileTo(const std::string& path)
{
    const std::string source = systemFilePath();
    std::ifstream file(source, std::ios::binary);
    if (source.empty() || !file)
        return false;
    // The whole source is in memory before the target is touched, so a read error means replace is
    // not called.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return !file.bad() && StartingUserFiles::replace(path, bytes);
}

}  // namespace CalibrationStore
