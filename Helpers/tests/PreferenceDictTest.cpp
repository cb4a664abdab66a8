// A settings section stored in a preferences domain: loading, saving and the typed values with their refusals.
#include "PreferenceDict.h"

#include "TemporaryPreferencesRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// The domain also names the file under Library/Preferences, spaces included. A CFSTR constant is
// never released.
const CFStringRef kDomain = CFSTR("com.velnor.kdt.Velnor HL40");

class PreferenceDictTest : public testing::Test {
protected:
    // Stores a raw value in a section as another program might have.
    static void storeRaw(CFStringRef section, CFStringRef key, CFTypeRef value)
    {
        // With the standard callbacks the dictionary retains its keys and values, so a caller may
        // release its value as soon as storeRaw() returns.
        CFMutableDictionaryRef dictionary = CFDictionaryCreateMutable(
            kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
        CFDictionarySetValue(dictionary, key, value);
        // A section is one dictionary stored in the domain under the section's name. This call
        // replaces the whole section, including keys it held before.
        CFPreferencesSetAppValue(section, dictionary, kDomain);
        CFPreferencesAppSynchronize(kDomain);
        CFRelease(dictionary);
    }

    // GoogleTest builds a new fixture for each test, so each starts with an empty root of its own
    // and sees nothing that an earlier test saved.
    TemporaryPreferencesRoot m_root;
};

TEST_F(PreferenceDictTest, ValuesSurviveASaveAndALoadByAnotherObject)
{
    CPreferenceDict writer(CFSTR("genlock"));
    ASSERT_TRUE(writer.loadFromPreferenceKey(kDomain));
    writer.setInt32(CFSTR("number"), -7);
    writer.setBool(CFSTR("flag"), true);
    // The last value needs more than 32 bits, so it comes back whole only if the elements stay
    // 64-bit all the way.
    long long delays[3] = {1, -2, 5000000000LL};
    writer.setInt64Array(CFSTR("delays"), delays, 3);
    ASSERT_TRUE(writer.saveToPreferenceKey(kDomain));
    // The file proves that saving reaches the disk and not just this process's memory.
    EXPECT_TRUE(fs::exists(m_root.home() / "Library/Preferences/com.velnor.kdt.Velnor HL40.plist"));

    CPreferenceDict reader(CFSTR("genlock"));
    ASSERT_TRUE(reader.loadFromPreferenceKey(kDomain));
    int number = 0;
    bool flag = false;
    long long read[3] = {};
    // Goes in as the room in the array and comes back as the number of values read.
    int count = 3;
    EXPECT_TRUE(reader.getInt32(CFSTR("number"), number));
    EXPECT_TRUE(reader.getBool(CFSTR("flag"), flag));
    EXPECT_TRUE(reader.getInt64Array(CFSTR("delays"), read, count));
    EXPECT_EQ(number, -7);
    EXPECT_TRUE(flag);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(read[2], 5000000000LL);
}

TEST_F(PreferenceDictTest, AbsentKeysLeaveTheOutParametersAlone)
{
    CPreferenceDict section(CFSTR("general"));
    // Nothing was stored under this name yet, and loading still succeeds; the section is merely
    // empty.
    ASSERT_TRUE(section.loadFromPreferenceKey(kDomain));
    int number = 12;
    bool flag = true;
    long long values[2] = {9, 9};
    int count = 2;
    EXPECT_FALSE(section.getInt32(CFSTR("missing"), number));
    EXPECT_FALSE(section.getBool(CFSTR("missing"), flag));
    EXPECT_FALSE(section.getInt64Array(CFSTR("missing"), values, count));
    // A caller can therefore set its default first and ignore the result of the getter.
    EXPECT_EQ(number, 12);
    EXPECT_TRUE(flag);
    EXPECT_EQ(values[0], 9);
    EXPECT_EQ(count, 2);
}

TEST_F(PreferenceDictTest, ArraysReadAtMostTheRoomGivenAndNonNumbersAsZero)
{
    // Neither item is a CFNumber. The boolean reads as 0 too, not as 1, and both still count as
    // elements, so the positions of later values would not shift.
    const void* items[] = {CFSTR("not a number"), kCFBooleanTrue};
    CFArrayRef stored = CFArrayCreate(kCFAllocatorDefault, items, 2, &kCFTypeArrayCallBacks);
    storeRaw(CFSTR("genlock"), CFSTR("delays"), stored);
    CFRelease(stored);

    CPreferenceDict section(CFSTR("genlock"));
    ASSERT_TRUE(section.loadFromPreferenceKey(kDomain));
    long long values[4] = {7, 7, 7, 7};
    int count = 4;
    ASSERT_TRUE(section.getInt64Array(CFSTR("delays"), values, count));
    EXPECT_EQ(count, 2);
    EXPECT_EQ(values[0], 0);
    EXPECT_EQ(values[1], 0);
    // Behind the two stored elements the caller's array keeps its old content.
    EXPECT_EQ(values[2], 7);

    long long many[5] = {1, 2, 3, 4, 5};
    section.setInt64Array(CFSTR("delays"), many, 5);
    // Room for two of the five stored values: the first two are read, and count reports what was
    // copied, not how many are stored.
    count = 2;
    ASSERT_TRUE(section.getInt64Array(CFSTR("delays"), values, count));
    EXPECT_EQ(count, 2);
    EXPECT_EQ(values[1], 2);
    EXPECT_EQ(values[2], 7);
    // A negative count stores an empty array in place of the five values. The key stays present,
    // so the getter succeeds with a count of 0 where a missing key would make it fail.
    section.setInt64Array(CFSTR("delays"), many, -1);
    count = 4;
    ASSERT_TRUE(section.getInt64Array(CFSTR("delays"), values, count));
    EXPECT_EQ(count, 0);
}

TEST_F(PreferenceDictTest, ValuesThatDoNotFitOrAreOfAnotherKindAreRefused)
{
    // Above 2147483647, the largest 32-bit int. Cutting it to 32 bits would give -1294967296; the
    // getter must refuse instead and leave number at 5.
    long long tooBig = 3000000000LL;
    CFNumberRef big = CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt64Type, &tooBig);
    storeRaw(CFSTR("general"), CFSTR("black_level"), big);
    CFRelease(big);

    CPreferenceDict section(CFSTR("general"));
    ASSERT_TRUE(section.loadFromPreferenceKey(kDomain));
    int number = 5;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(section.getInt32(CFSTR("black_level"), number));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("CPreferenceDict::GetInt32: Not a valid value"),
              std::string::npos);
    EXPECT_EQ(number, 5);

    // Booleans and numbers do not stand in for each other in either direction: a stored true is no
    // number, and the number 1 below is no flag.
    section.setBool(CFSTR("flag"), true);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(section.getInt32(CFSTR("flag"), number));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Not a valid value"), std::string::npos);
    section.setInt32(CFSTR("number"), 1);
    bool flag = false;
    EXPECT_FALSE(section.getBool(CFSTR("number"), flag));
}

TEST_F(PreferenceDictTest, ASectionStoredAsAnotherKindLoadsEmpty)
{
    // A string sits where the section's dictionary belongs. Loading still returns true and starts
    // with no keys, so its result does not tell whether settings were found.
    CFPreferencesSetAppValue(CFSTR("general"), CFSTR("garbage"), kDomain);
    CFPreferencesAppSynchronize(kDomain);
    CPreferenceDict section(CFSTR("general"));
    ASSERT_TRUE(section.loadFromPreferenceKey(kDomain));
    int number = 0;
    EXPECT_FALSE(section.getInt32(CFSTR("anything"), number));
}

TEST_F(PreferenceDictTest, SavingOneSectionLeavesTheOthers)
{
    CPreferenceDict general(CFSTR("general"));
    CPreferenceDict wysiwyg(CFSTR("wysiwyg"));
    ASSERT_TRUE(general.loadFromPreferenceKey(kDomain));
    ASSERT_TRUE(wysiwyg.loadFromPreferenceKey(kDomain));
    general.setInt32(CFSTR("value"), 1);
    wysiwyg.setInt32(CFSTR("value"), 2);
    ASSERT_TRUE(general.saveToPreferenceKey(kDomain));
    ASSERT_TRUE(wysiwyg.saveToPreferenceKey(kDomain));

    // Only general is saved again. A save that wrote back the whole domain as general first saw it
    // would drop the value of wysiwyg.
    general.setInt32(CFSTR("value"), 3);
    ASSERT_TRUE(general.saveToPreferenceKey(kDomain));
    // Loading again replaces the values held in memory, so the checks below see what was stored.
    ASSERT_TRUE(wysiwyg.loadFromPreferenceKey(kDomain));
    ASSERT_TRUE(general.loadFromPreferenceKey(kDomain));
    int value = 0;
    EXPECT_TRUE(wysiwyg.getInt32(CFSTR("value"), value));
    EXPECT_EQ(value, 2);
    EXPECT_TRUE(general.getInt32(CFSTR("value"), value));
    EXPECT_EQ(value, 3);
}

TEST_F(PreferenceDictTest, AnUnloadedSectionSaysSoAndDoesNothing)
{
    // loadFromPreferenceKey() has not been called, so the object has no dictionary. The setters
    // return nothing to check and report this on the error output alone.
    CPreferenceDict section(CFSTR("general"));
    int number = 4;
    bool flag = true;
    long long values[1] = {};
    int count = 1;
    // One capture spans all the calls; the messages are then looked up one by one, whatever their
    // order.
    testing::internal::CaptureStderr();
    section.setInt32(CFSTR("k"), 1);
    section.setBool(CFSTR("k"), true);
    section.setInt64Array(CFSTR("k"), values, 1);
    EXPECT_FALSE(section.getInt32(CFSTR("k"), number));
    EXPECT_FALSE(section.getBool(CFSTR("k"), flag));
    EXPECT_FALSE(section.getInt64Array(CFSTR("k"), values, count));
    EXPECT_FALSE(section.saveToPreferenceKey(kDomain));
    std::string printed = testing::internal::GetCapturedStderr();
    // The messages are matched letter for letter, though other text may surround them. Rewording
    // one in CPreferenceDict makes this test fail.
    for (const char* message : {"CPreferenceDict::SetInt32: Dictionnary not loaded",
                                "CPreferenceDict::SetBool: Dictionnary not loaded",
                                "CPreferenceDict::SetInt64Array: Dictionnary not loaded",
                                "CPreferenceDict::GetInt32: Dictionnary not loaded",
                                "CPreferenceDict::GetBool: Dictionnary not loaded",
                                "CPreferenceDict::GetInt32Array: Dictionnary not loaded",
                                "CPreferenceDict::saveToPreferenceKey: Invalid pointers!"})
        EXPECT_NE(printed.find(message), std::string::npos) << message;
    EXPECT_EQ(number, 4);
    EXPECT_TRUE(flag);
}

}  // namespace
