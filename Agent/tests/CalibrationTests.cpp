// The calibration loader: stored tables as the box receives them, the proc amp's defaults, and what is not sent.
#include "AgentCallRecorder.h"
#include "CMonitorCalibrationUtility.h"

#include "HDMICalibrationDomain.h"
#include "VlnDeviceFinder.h"

#include "TemporaryPreferencesRoot.h"

#include <Hl40Testing/ProgramTest.h>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Checks how stored preference values become lookup tables and which calls the calibration loader
// then makes. The table and hue tests call the conversions directly. The loader tests first write
// values for any user on the current host, then run a real loader through load(), which returns
// the calls the recorder saw. The builders return Core Foundation objects that the receiver must
// release; storeValue() does that for what it is given.
CFArrayRef copyNumbers(const std::vector<CFTypeRef>& values)
{
    return CFArrayCreate(kCFAllocatorDefault, const_cast<const void**>(values.data()), CFIndex(values.size()),
                         &kCFTypeArrayCallBacks);
}

// The caller owns the number and releases it, also after putting it in an array, which keeps its
// own reference.
CFNumberRef number(SInt64 value)
{
    return CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt64Type, &value);
}

// An array of numbers made of `codes`; the caller releases it.
CFArrayRef copyCodes(const std::vector<SInt64>& codes)
{
    std::vector<CFTypeRef> values;
    for (SInt64 code : codes)
        values.push_back(number(code));
    CFArrayRef array = copyNumbers(values);
    // The array retained each number through its callbacks, so the references from number() are
    // dropped here.
    for (CFTypeRef value : values)
        CFRelease(value);
    return array;
}

// Consecutive codes: ramp(1024, -512) runs from -512 at index 0 through 0 at index 512 to 511 at
// index 1023.
std::vector<SInt64> ramp(int count, SInt64 first)
{
    std::vector<SInt64> codes;
    for (int i = 0; i < count; ++i)
        codes.push_back(first + i);
    return codes;
}

TEST(CalibrationTableTest, StoredArraysBecomeTablesOfClampedCodesWithIdentityPastTheirEnd)
{
    struct Case {
        const char* name;
        // Builds the value when its case runs. The result may be null, otherwise the loop owns it.
        std::function<CFTypeRef()> make;
        bool usable;
        std::vector<std::pair<int, uint16_t>> entries;  // index, expected code
    };
    // Codes are held to 0 through 1023. In the full ramp, index 0 holds -512 and becomes 0, while
    // index 513 holds 1 and stays. In the long ramp, index 1018 reaches 1023 exactly and index
    // 1023 holds 1028, which becomes 1023. After the short array's three codes, entry 3 is simply
    // 3.
    const Case cases[] = {
        {"full array", [] { return CFTypeRef(copyCodes(ramp(1024, -512))); }, true,
         {{0, 0}, {512, 0}, {513, 1}, {1023, 511}}},
        {"short array: identity after it", [] { return CFTypeRef(copyCodes({7, 2000, -3})); }, true,
         {{0, 7}, {1, 1023}, {2, 0}, {3, 3}, {1023, 1023}}},
        {"longer than 1024: the first 1024", [] { return CFTypeRef(copyCodes(ramp(1100, 5))); }, true,
         {{0, 5}, {1018, 1023}, {1023, 1023}}},
        {"empty array: identity", [] { return CFTypeRef(copyCodes({})); }, true, {{0, 0}, {700, 700}}},
        {"an element that is not a number",
         [] {
             // Only the number is released below: the string is a compile-time constant that this
             // code does not own.
             std::vector<CFTypeRef> values = {number(1), CFSTR("2")};
             CFArrayRef array = copyNumbers(values);
             CFRelease(values[0]);
             return CFTypeRef(array);
         },
         false, {}},
        {"not an array", [] { return CFTypeRef(number(3)); }, false, {}},
        {"nothing stored", [] { return CFTypeRef(nullptr); }, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CFTypeRef value = c.make();
        // Left unset, because the unusable cases list no entries and so never read it.
        RGBLookupUserClientTable table;
        EXPECT_EQ(CMonitorCalibrationUtility::TableFromStoredValue(value, table), c.usable);
        for (auto [index, code] : c.entries)
            EXPECT_EQ(table.entries[index], code) << "entry " << index;
        // CFRelease must not be given null, which the "nothing stored" case produces.
        if (value)
            CFRelease(value);
    }
}

TEST(CalibrationDomainTest, ANegativeHueIsStoredAsAFullTurnPlusTheAngle)
{
    // Angles are in hundredths by this arithmetic: a full turn is 36000, so -1000 is stored as
    // 35000.
    EXPECT_EQ(HDMICalibrationStoredHue(-1000), 35000u);
    EXPECT_EQ(HDMICalibrationStoredHue(500), 500u);
    EXPECT_EQ(HDMICalibrationStoredHue(0), 0u);
}

class CalibrationLoaderTest : public Hl40Testing::ProgramTest {
protected:
    std::string boxes() const override { return "standard"; }

    void SetUp() override
    {
        ProgramTest::SetUp();
        // Comes after the base set-up so that calls made there are not counted.
        AgentCallRecorder::clear();
    }

    static void storeValue(CFStringRef key, CFPropertyListRef value)
    {
        // Takes over the caller's reference to the value and releases it at the end, so a caller
        // must not use the value afterwards.
        CFPreferencesSetValue(key, value, kHDMICalibrationDomain, kCFPreferencesAnyUser, kCFPreferencesCurrentHost);
        CFPreferencesSynchronize(kHDMICalibrationDomain, kCFPreferencesAnyUser, kCFPreferencesCurrentHost);
        CFRelease(value);
    }

    static void storeProcamps(std::vector<std::pair<CFStringRef, SInt64>> values)
    {
        // Only the given keys go in, which is how a test leaves a proc amp value missing. The
        // dictionary retains what it holds, and storeValue() releases the dictionary.
        CFMutableDictionaryRef procamps = CFDictionaryCreateMutable(kCFAllocatorDefault, 0,
                                                                    &kCFTypeDictionaryKeyCallBacks,
                                                                    &kCFTypeDictionaryValueCallBacks);
        for (auto [key, value] : values) {
            CFNumberRef stored = number(value);
            CFDictionarySetValue(procamps, key, stored);
            CFRelease(stored);
        }
        storeValue(kHDMICalibrationProcampsKey, procamps);
    }

    // Loads as the agent does at start, and gives back what reached the RGB-lookup user client.
    std::vector<RecordedCall> load()
    {
        m_preferences.reopen();
        // A test may load several times, so each load starts with an empty record.
        AgentCallRecorder::clear();
        io_connect_t connection = IO_OBJECT_NULL;
        withTimeRunning([&] {
            CMonitorCalibrationUtility loader;
            loader.LoadMonitorCalibration();
            // The loader is gone when the lambda ends, so its connection is copied out first, to
            // be closed below.
            connection = loader.connection();
        });
        std::vector<RecordedCall> calls = AgentCallRecorder::calls();
        // The agent keeps it until it ends; a test ends sooner.
        if (connection != IO_OBJECT_NULL)
            closeConnection(connection);
        return calls;
    }

    TemporaryPreferencesRoot m_preferences;
};

TEST_F(CalibrationLoaderTest, NothingStoredSendsNothing)
{
    EXPECT_TRUE(load().empty());
}

TEST_F(CalibrationLoaderTest, OnlyTheRedTableStoredSendsOneTableAndNoProcamp)
{
    storeValue(kHDMICalibrationRedLUTKey, copyCodes(ramp(1024, 0)));
    std::vector<RecordedCall> calls = load();
    // One call in total also proves that green, blue and the proc amp were passed over.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].selector, uint32_t(kRGBLookupSetRedLookupTable));
    // 1024 entries of two bytes each.
    EXPECT_EQ(calls[0].structure.size(), 2048u);
}

TEST_F(CalibrationLoaderTest, ABadColourSendsNothingForItAloneAndTheBoxHoldsTheOthers)
{
    storeValue(kHDMICalibrationRedLUTKey, CFSTR("not a table"));
    // The third code is the last stored one, so entry 3 onwards must come back as identity.
    storeValue(kHDMICalibrationGreenLUTKey, copyCodes({1023, 1500, -4}));
    std::vector<RecordedCall> calls = load();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].selector, uint32_t(kRGBLookupSetGreenLookupTable));
    EXPECT_EQ(calls[0].result, kIOReturnSuccess);

    // Another connection reads back what the box holds.
    io_connect_t reader = openConnection(serviceOf(g_rgbLookupDeviceName));
    // Zeroed because a failed assertion inside the lambda leaves only the lambda. The checks below
    // would then fail on zeros instead of reading leftovers.
    RGBLookupUserClientTable held = {};
    size_t size = sizeof(held);
    withTimeRunning([&] {
        ASSERT_EQ(IOConnectCallStructMethod(reader, kRGBLookupGetGreenLookupTable, nullptr, 0, &held, &size),
                  kIOReturnSuccess);
    });
    EXPECT_EQ(held.entries[0], 1023);
    // 1500 was held to 1023 and, in the next entry, -4 to 0.
    EXPECT_EQ(held.entries[1], 1023);
    EXPECT_EQ(held.entries[2], 0);
    EXPECT_EQ(held.entries[3], 3);
    EXPECT_EQ(held.entries[1023], 1023);
}

TEST_F(CalibrationLoaderTest, AMissingProcampValueCountsAsZeroAndContrastAndBrightnessAreNeutral)
{
    struct Case {
        std::vector<std::pair<CFStringRef, SInt64>> stored;
        std::vector<uint64_t> sent;
    };
    // The scalars go out as hue, chroma, then the two neutral 5000s. With only a chroma of 4000
    // stored, the hue is sent as 0.
    const Case cases[] = {
        {{{kHDMICalibrationChromaKey, 4000}}, {0, 4000, 5000, 5000}},
        {{{kHDMICalibrationHueKey, 500}}, {500, 0, 5000, 5000}},
        {{{kHDMICalibrationHueKey, 35000}, {kHDMICalibrationChromaKey, 5000}}, {35000, 5000, 5000, 5000}},
    };
    for (const Case& c : cases) {
        // Replaces the whole dictionary, so the chroma of the first case does not linger into the
        // second, which expects 0 there.
        storeProcamps(c.stored);
        std::vector<RecordedCall> calls = load();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].selector, uint32_t(kRGBLookupSetProcamp));
        EXPECT_EQ(calls[0].scalars, c.sent);
    }
    storeValue(kHDMICalibrationProcampsKey, copyCodes({1, 2}));
    EXPECT_TRUE(load().empty()) << "a procamps value that is not a dictionary";
}

}  // namespace
