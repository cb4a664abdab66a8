// The settings model: defaults for a fresh user, values kept across programs, refused values and domain names.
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
#include "SettingsDomain.h"

#include "SettingsTestSupport.h"
#include "TemporaryPreferencesRoot.h"

#include <gtest/gtest.h>

#include <string>

using namespace com_velnor_kdt_HL40UserSettings;
using namespace com_velnor_kdt_DriverHelpers;

namespace {

using SettingsTest::kDomain;
using SettingsTest::text;

// GoogleTest builds a new fixture for each test, so m_root is set up before a test body touches
// preferences and torn down after it.
class UserSettingsTest : public testing::Test {
protected:
    template <class Section>
    static void load(Section& section)
    {
        // ASSERT_TRUE only leaves load() itself, so after a failed load the test is marked as
        // failed but its remaining lines still run.
        ASSERT_TRUE(section.loadFromPreferenceKey(kDomain));
    }

    TemporaryPreferencesRoot m_root;
};

TEST_F(UserSettingsTest, AFreshUserReadsEveryDefault)
{
    CPreferenceDictGeneral general;
    load(general);
    // Starting values here and below are chosen to differ from the expected defaults, so a getter
    // that leaves its argument alone fails the check.
    VideoAnalogBlackLevelEnum blackLevel = kVideoAnalogBlackLevelNoSetup;
    bool superWhite = false, superBlack = false;
    general.getBlackLevel(blackLevel);
    general.getAllowSuperWhite(superWhite);
    general.getAllowSuperBlack(superBlack);
    EXPECT_EQ(blackLevel, kVideoAnalogBlackLevelSetup);
    EXPECT_TRUE(superWhite);
    EXPECT_TRUE(superBlack);

    CPreferenceDictGenlock genlock;
    load(genlock);
    bool flywheel = false, external = true;
    int recovery = 0, unlocked = 0;
    genlock.getFlywheelEnable(flywheel);
    genlock.useExternalGenlock(external);
    genlock.getMaxRecoveryTime(recovery);
    genlock.getMaxUnlockedTime(unlocked);
    EXPECT_TRUE(flywheel);
    EXPECT_FALSE(external);
    EXPECT_EQ(recovery, 7);
    EXPECT_EQ(unlocked, 7);

    CPreferenceDictOutputResolution output;
    load(output);
    bool automatic = false;
    output.GetAutomateResolution(automatic);
    EXPECT_TRUE(automatic);

    CPreferenceDictVideoInput videoInput;
    load(videoInput);
    int hue = 0, saturation = 0, contrast = 0, brightness = 0;
    videoInput.getAnalogProcamp(hue, saturation, contrast, brightness);
    // 0x7FFF and 32767 are the same number, so hue and brightness share one default. Saturation
    // and contrast are read because the getter returns all four together, but they are not
    // compared.
    EXPECT_EQ(hue, 0x7FFF);
    EXPECT_EQ(brightness, 32767);

    CPreferenceDictAudioInput audioInput;
    load(audioInput);
    AudioSourceEnum source = kAudioSource0;
    audioInput.getSource(source);
    EXPECT_EQ(source, kAudioSourceAnalogBalanced);

    CPreferenceDictAudioOutput audioOutput;
    load(audioOutput);
    // The analog selectors start at 9 because 0 is an expected result for a[0]; a zero start would
    // hide a missing write. The other two arrays can start at zero since only their last entries,
    // 7 and 1, are compared.
    AudioPairSelectorEnum a[4] = {9, 9, 9, 9}, sdi[8] = {}, aes[2] = {};
    int channels = 0;
    audioOutput.getAnalogRouting(a[0], a[1], a[2], a[3]);
    audioOutput.getSDIRouting(sdi[0], sdi[1], sdi[2], sdi[3], sdi[4], sdi[5], sdi[6], sdi[7]);
    audioOutput.getAesEbuRouting(aes[0], aes[1]);
    audioOutput.getNumberOfActiveHDMIChannels(channels);
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_EQ(a[i], i);
    EXPECT_EQ(sdi[7], 7u);
    EXPECT_EQ(aes[1], 1u);
    EXPECT_EQ(channels, 8);

    CPreferenceDictVideoOutput videoOutput;
    load(videoOutput);
    VideoOutputStillModeEnum stillMode = kVideoOutputStillMode0;
    unsigned rgb = 5;
    videoOutput.getStillMode(stillMode);
    videoOutput.getForceHdmiOutputRgb(rgb);
    EXPECT_EQ(stillMode, kVideoOutputStillMode2);
    EXPECT_EQ(rgb, 0u);

    CPreferenceDictCaptioning captioning;
    load(captioning);
    bool afd = true;
    captioning.getEnableAFDAtPlayback(afd);
    EXPECT_FALSE(afd);
}

TEST_F(UserSettingsTest, ValuesSavedByOneProgramAreReadByAnother)
{
    {
        // The inner scope destroys both writing objects before anything is read back, so the
        // values checked later have to come from the stored domain.
        CPreferenceDictAudioOutput pane;
        load(pane);
        // The reversed order differs from the default, where entry 7 holds 7. After the reload
        // entry 0 must be 7 and entry 7 must be 0, so defaults cannot pass for saved values.
        pane.setSDIRouting(7, 6, 5, 4, 3, 2, 1, 0);
        pane.enableRoutingTable(true);
        ASSERT_TRUE(pane.saveToPreferenceKey(kDomain));
        CPreferenceDictVideoOutput video;
        load(video);
        // The middle argument differs from its neighbours, so an SDI routing swapped with analog
        // or HDMI shows up.
        video.setRouting(kVideoOutputRoutingSecondary, kVideoOutputRoutingMain, kVideoOutputRoutingSecondary);
        video.set3dMonitoringMethod(kVideoOutput3DMonitoringTopAndBottom);
        ASSERT_TRUE(video.saveToPreferenceKey(kDomain));
    }
    m_root.reopen();
    CPreferenceDictAudioOutput agent;
    load(agent);
    AudioPairSelectorEnum sdi[8] = {};
    bool routing = false;
    agent.getSDIRouting(sdi[0], sdi[1], sdi[2], sdi[3], sdi[4], sdi[5], sdi[6], sdi[7]);
    agent.isRoutingTableEnabled(routing);
    EXPECT_EQ(sdi[0], 7u);
    EXPECT_EQ(sdi[7], 0u);
    EXPECT_TRUE(routing);
    CPreferenceDictVideoOutput video;
    load(video);
    VideoOutputRoutingEnum analog, sdiRouting, hdmi;
    VideoOutput3DMonitoringMethodEnum method;
    video.getRouting(analog, sdiRouting, hdmi);
    video.get3dMonitoringMethod(method);
    EXPECT_EQ(analog, kVideoOutputRoutingSecondary);
    EXPECT_EQ(sdiRouting, kVideoOutputRoutingMain);
    EXPECT_EQ(hdmi, kVideoOutputRoutingSecondary);
    EXPECT_EQ(method, kVideoOutput3DMonitoringTopAndBottom);
}

TEST_F(UserSettingsTest, GenlockDelaysZeroWhatTheStoredArrayLacks)
{
    CPreferenceDictGenlock genlock;
    load(genlock);
    long long delays[39];
    // Filling with -1 makes the zeros below proof that the getter wrote them.
    std::fill(std::begin(delays), std::end(delays), -1);
    int count = 39;
    genlock.getHorizontalDelay(delays, count);
    // With no array stored yet, the count stays at the 39 asked for and all 39 entries are zeroed.
    EXPECT_EQ(count, 39);
    EXPECT_EQ(std::count(std::begin(delays), std::end(delays), 0), 39);

    long long stored[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    genlock.setHorizontalDelay(stored, 10);
    ASSERT_TRUE(genlock.saveToPreferenceKey(kDomain));
    load(genlock);
    std::fill(std::begin(delays), std::end(delays), -1);
    // The count is both input and output: it goes in as the room in the array and comes back as
    // the number of stored entries. It has to be set again before each call, since the last one
    // may have lowered it to 10.
    count = 39;
    genlock.getHorizontalDelay(delays, count);
    EXPECT_EQ(count, 10);
    EXPECT_EQ(delays[9], 10);
    // Ten stored values leave 39 - 10 = 29 entries, and these must be zeroed rather than keep the
    // -1 fill.
    EXPECT_EQ(std::count(delays + 10, std::end(delays), 0), 29);
    count = 39;
    genlock.getVerticalDelay(delays, count);
    // Only the horizontal delays were saved. delays[0] still holds 1 from the read above, so a 0
    // here shows that the vertical getter wrote it and did not pick up the horizontal array.
    EXPECT_EQ(delays[0], 0);
}

TEST_F(UserSettingsTest, AValueThatDoesNotFitInt32GivesTheDefault)
{
    // The section is built with CoreFoundation directly, which lets the test store a 64-bit number
    // without going through the section class.
    CFMutableDictionaryRef section = CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                                               &kCFTypeDictionaryValueCallBacks);
    // The largest int32 is 2147483647, so 3000000000 is a valid CFNumber that cannot be converted
    // without loss.
    long long tooBig = 3000000000LL;
    CFNumberRef number = CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt64Type, &tooBig);
    CFDictionarySetValue(section, g_strValueKeyNameStillMode, number);
    CFPreferencesSetAppValue(CFSTR("video_output"), section, kDomain);
    CFPreferencesAppSynchronize(kDomain);
    // The dictionary's type callbacks retain the number, so the test only gives up its own
    // references here, one for each Create call.
    CFRelease(number);
    CFRelease(section);

    CPreferenceDictVideoOutput video;
    load(video);
    VideoOutputStillModeEnum stillMode = kVideoOutputStillModePlayOnce;
    // Capture must start before the getter runs, because the message is written during that call;
    // GetCapturedStderr() ends the capture.
    testing::internal::CaptureStderr();
    video.getStillMode(stillMode);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("CPreferenceDict::GetInt32: Not a valid value"),
              std::string::npos);
    EXPECT_EQ(stillMode, kVideoOutputStillMode2);
}

TEST_F(UserSettingsTest, SavingOneSectionLeavesTheOtherSections)
{
    CPreferenceDictWysiwyg wysiwyg;
    CPreferenceDictCaptioning captioning;
    load(wysiwyg);
    load(captioning);
    wysiwyg.setVideoFormat(4);
    captioning.setEnableSdiVanc(true);
    ASSERT_TRUE(wysiwyg.saveToPreferenceKey(kDomain));
    ASSERT_TRUE(captioning.saveToPreferenceKey(kDomain));

    // This object is loaded after both saves and changes only its own section. If saving it
    // rewrote the whole domain from what it knows, the captioning value would be lost.
    CPreferenceDictWysiwyg again;
    load(again);
    again.setScaleToFit(true);
    ASSERT_TRUE(again.saveToPreferenceKey(kDomain));
    // Captioning is loaded again so that the flag comes from the store and not from the value set
    // on this object earlier.
    load(captioning);
    bool vanc = false;
    captioning.getEnableSdiVanc(vanc);
    EXPECT_TRUE(vanc);
}

TEST(SettingsDomainTest, EditionFlagsNameTheDomain)
{
    struct Case {
        bool rackUnit;
        bool light;
        const char* domain;
    };
    // All four flag combinations are covered. The rack unit flag wins: with both set the suffix is
    // WX, not QE.
    for (const Case& c :
         {Case{false, false, "com.velnor.kdt.Velnor HL40"}, Case{true, false, "com.velnor.kdt.Velnor HL40 WX"},
          Case{false, true, "com.velnor.kdt.Velnor HL40 QE"}, Case{true, true, "com.velnor.kdt.Velnor HL40 WX"}}) {
        CFStringRef domain = copySettingsDomainName(CFSTR("Velnor HL40"), c.rackUnit, c.light);
        EXPECT_EQ(text(domain), c.domain);
        // The copy function hands over a reference, so each pass releases its own string once the
        // text has been compared.
        CFRelease(domain);
    }
    // With both flags off, a product name that already has a suffix of its own goes into the
    // domain unchanged.
    CFStringRef tesk = copySettingsDomainName(CFSTR("Velnor HL40 Tesk"), false, false);
    EXPECT_EQ(text(tesk), "com.velnor.kdt.Velnor HL40 Tesk");
    CFRelease(tesk);
}

}  // namespace
