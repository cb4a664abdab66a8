// The pages' setting channel on the emulated box: each setter's selector and inputs, the key stored once the box
// accepted it, nothing stored when it refused; what loading a page sends.
#include "PaneFixture.h"

#include "AudioOutputPage.h"
#include "CaptioningPage.h"
#include "GeneralPage.h"
#include "GenlockPage.h"
#include "InputsPage.h"
#include "VideoOutputPage.h"
#include "WYSIWYGPage.h"

#include <KernelHost/BoxControl.h>
#include <VelnorPlaybackSDK.h>

#include <filesystem>
#include <fstream>
#include <functional>

using SentSettings::Call;

namespace {

// The members are public because the setter table below reaches the pages through a PageTest
// reference from plain lambdas, which could not touch protected members.
class PageTest : public PaneFixture {
public:
    void SetUp() override
    {
        PaneFixture::SetUp();
        connectPages();
    }
    // Loads every page, as the controller does once it shows the tabs; the sends it makes are forgotten.
    void loadPages()
    {
        // Loading sends settings and creates the missing sections of the domain. Tests that look
        // at single sends or stored values therefore call this first and start with an empty list
        // of calls.
        for (PageObject* page : std::initializer_list<PageObject*>{video, inputs, audio, genlock, general,
                                                                  captioning, wysiwyg})
            page->getDefaultValues();
        SentSettings::clear();
    }
    void TearDown() override
    {
        // Switching the external reference off ends the lock poll, which runs while it is on. This
        // comes before the base class takes down what the pages work with.
        genlock->setEnableExternalRefWidgets(false);
        PaneFixture::TearDown();
    }

    // Every page, as the controller has them.
    NSRef<VideoOutputPage> video = NSRef<VideoOutputPage>::adopt(new VideoOutputPage);
    // The pages are created together with the fixture object, before SetUp has run. Their values
    // are read later, through getDefaultValues. adopt takes over the reference that new returned.
    NSRef<InputsPage> inputs = NSRef<InputsPage>::adopt(new InputsPage);
    NSRef<AudioOutputPage> audio = NSRef<AudioOutputPage>::adopt(new AudioOutputPage);
    NSRef<GenlockPage> genlock = NSRef<GenlockPage>::adopt(new GenlockPage);
    NSRef<GeneralPage> general = NSRef<GeneralPage>::adopt(new GeneralPage);
    NSRef<CaptioningPage> captioning = NSRef<CaptioningPage>::adopt(new CaptioningPage);
    NSRef<WYSIWYGPage> wysiwyg = NSRef<WYSIWYGPage>::adopt(new WYSIWYGPage);
};

struct SetterCase {
    // Also becomes the last part of the test's name, so it has to be unique in the table and made
    // of letters and digits.
    const char* name;
    // Runs twice in the same test, first against a box that refuses and then against one that
    // accepts, so it has to work again after a refusal.
    std::function<void(PageTest&)> set;
    // The complete list of sends in their order when the box accepts. The first one is the
    // selector refused in the first run, so the list must not be empty.
    std::vector<Call> sent;
    const char* section;
    const char* key;
    // The number as stored in the domain, which may differ from the setter's argument: position 3
    // of the resolution menu is sent and stored as 2. Switches are given as 0 or 1.
    long long storedValue;
};

class Setters : public PageTest, public testing::WithParamInterface<SetterCase> {};

// Refused first: nothing stored, the selector logged; then accepted: sent as listed and stored.
TEST_P(Setters, StoreTheKeyOnlyOnceTheBoxAcceptedTheSelector)
{
    const SetterCase& c = GetParam();
    loadPages();
    // Taken after loading, when the sections have been created, so it is the loaded value that has
    // to survive the refusal.
    const long long before = stored(c.section, c.key);
    // Refuses just the first selector of the case. That has to be enough to keep the key from
    // being stored, even where the setter has a second one to send.
    SentSettings::refuse({c.sent.front().selector});
    testing::internal::CaptureStderr();
    c.set(*this);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(stored(c.section, c.key), before) << "nothing stored";
    EXPECT_NE(log.find(std::to_string(c.sent.front().selector)), std::string::npos) << log;
    EXPECT_NE(log.find("to the driver."), std::string::npos) << log;
    // The empty list lifts the refusal, and clearing then drops the calls recorded during the
    // refused run; otherwise they would stand in front of the expected ones.
    SentSettings::refuse({});
    SentSettings::clear();
    c.set(*this);
    // Comparing the described text checks selectors, inputs and order at once, and a failure
    // prints both lists in readable form.
    EXPECT_EQ(SentSettings::describe(SentSettings::calls()), SentSettings::describe(c.sent));
    EXPECT_EQ(stored(c.section, c.key), c.storedValue);
    // The value is read back a second time in a different way, so it has to be right for that
    // reader as well as for the pane's own.
    EXPECT_EQ(storedAsPythonReadsIt(c.section, c.key), c.storedValue);
}

// Routing cases list the complete table and not just the changed pair: setting analog pair 1 to 5
// turns 0,1,2,3 into 0,5,2,3. SDI pair 1 is also sent to HDMI with selector 30, while pair 6 lies
// beyond HDMI's four pairs and goes out with 29 alone. HDMI modes 1 and 2 both send 16(1) and
// differ in selector 46. Reference position 6 is sent as standard 7, followed by the two delays of
// that standard.
const SetterCase kSetters[] = {
    {"AutomaticResolution", [](PageTest& t) { t.video->setResolution(0); }, {{10, {}}}, "primary_video_channel",
     "automatic", 1},
    {"FixedResolution", [](PageTest& t) { t.video->setResolution(3); }, {{11, {2}}}, "primary_video_channel",
     "resolution", 2},
    {"SdiRouting", [](PageTest& t) { t.video->setSdiRouting(1); }, {{7, {0, 1, 0}}}, "video_output",
     "sdi_output_routing", 1},
    {"Pulldown", [](PageTest& t) { t.video->setPullDownSequence(1); }, {{13, {1}}}, "video_output",
     "pulldown_sequence", 1},
    {"Convert", [](PageTest& t) { t.video->setConvert(2); }, {{12, {2}}}, "video_output",
     "convert_16_9_to_4_3_method", 2},
    {"StillMode", [](PageTest& t) { t.video->setStillMode(1); }, {{8, {1}}}, "video_output", "still_mode", 1},
    {"HdmiCalibratedMode", [](PageTest& t) { t.video->setHdmiOutputMode(2); }, {{16, {1}}, {46, {1}}},
     "video_output", "force_hdmi_output_rgb", 2},
    {"HdmiRgbMode", [](PageTest& t) { t.video->setHdmiOutputMode(1); }, {{16, {1}}, {46, {0}}}, "video_output",
     "force_hdmi_output_rgb", 1},
    {"ComponentRgb", [](PageTest& t) { t.video->setComponentOutputMode(1); }, {{17, {1}}}, "video_output",
     "force_component_output_rgb", 1},
    {"ThreeD", [](PageTest& t) { t.video->setThreeDimensionMonitoringMethod(2); }, {{18, {2}}}, "video_output",
     "three_dimension_monitoring_method", 2},
    {"VideoSource", [](PageTest& t) { t.inputs->setVideoSourceIndex(2); }, {{19, {2}}}, "video_input", "source", 2},
    {"PulldownOffset", [](PageTest& t) { t.inputs->setPulldownRemovalStartOffset(3); }, {{24, {3}}}, "video_input",
     "pulldown_removal_start_offset", 3},
    {"InputAspect", [](PageTest& t) { t.inputs->setAspectRatioConversionMethod(1); }, {{25, {1}}}, "video_input",
     "aspect_ratio_conversion_method", 1},
    {"Varicam", [](PageTest& t) { t.inputs->setEnableVaricam(true); }, {{26, {1}}}, "video_input", "enable_varicam",
     1},
    {"AudioSource", [](PageTest& t) { t.inputs->setAudioSourceIndex(4); }, {{33, {4}}}, "audio_input", "source", 4},
    {"ScalingOff", [](PageTest& t) { t.inputs->setScaleInput(false); }, {{23, {0}}}, "video_input", "resolution", 0},
    {"AnalogPair", [](PageTest& t) { t.audio->setAnalogPair(1, 5); }, {{28, {0, 5, 2, 3}}}, "audio_output",
     "analog_routing_3_4", 5},
    {"AesEbuPair", [](PageTest& t) { t.audio->setAesEbuPair(0, 3); }, {{27, {3, 1}}}, "audio_output",
     "aes_ebu_routing_1_2", 3},
    {"SdiHdmiPair", [](PageTest& t) { t.audio->setSdiPair(1, 5); },
     {{29, {0, 5, 2, 3, 4, 5, 6, 7}}, {30, {0, 5, 2, 3}}}, "audio_output", "hdmi_routing_3_4", 5},
    {"SdiPair", [](PageTest& t) { t.audio->setSdiPair(6, 2); }, {{29, {0, 1, 2, 3, 4, 5, 2, 7}}}, "audio_output",
     "sdi_routing_13_14", 2},
    {"XlrLevel", [](PageTest& t) { t.audio->setEnableXLRLevelAdjustement(true); }, {{32, {1}}}, "audio_output",
     "aes_ebu_level_adjustement", 1},
    {"HdmiChannels", [](PageTest& t) { t.audio->setNumberOfActiveHDMIChannels(2); }, {{31, {2}}}, "audio_output",
     "number_of_active_hdmi_channels", 2},
    {"ExternalReference", [](PageTest& t) { t.genlock->setGenlockUseExternal(true); }, {{1, {1}}}, "genlock",
     "use_external", 1},
    {"ReferenceStandard", [](PageTest& t) { t.genlock->setGenlockResolution(6); },
     {{0, {7}}, {2, {7, 0}}, {3, {7, 0}}}, "genlock", "resolution", 7},
    {"SuperWhite", [](PageTest& t) { t.general->setAllowSuperWhite(false); }, {{14, {0}}, {21, {0}}}, "general",
     "allow_super_white", 0},
    {"SuperBlack", [](PageTest& t) { t.general->setAllowSuperBlack(true); }, {{15, {1}}, {22, {1}}}, "general",
     "allow_super_black", 1},
    {"BlackLevel", [](PageTest& t) { t.general->setBlackLevel(1); }, {{9, {1}}, {20, {1}}}, "general",
     "analog_black_level", 1},
    {"CaptionsAtCapture", [](PageTest& t) { t.captioning->setSwitch(CaptioningPage::kEnableAtCapture, true); },
     {{36, {1}}}, "captioning", "enable_at_capture", 1},
    {"CaptionsAtPlayback", [](PageTest& t) { t.captioning->setSwitch(CaptioningPage::kEnableAtPlayback, true); },
     {{37, {1}}}, "captioning", "enable_at_playback", 1},
    {"SdiVanc", [](PageTest& t) { t.captioning->setSwitch(CaptioningPage::kEnableSdiVanc, true); }, {{38, {1}}},
     "captioning", "enable_sdi_vanc", 1},
    {"SdSdiLine21", [](PageTest& t) { t.captioning->setSwitch(CaptioningPage::kEnableSdSdiLine21, true); },
     {{39, {1}}}, "captioning", "enable_sd_sdi_line21", 1},
    {"SdAnalogLine21", [](PageTest& t) { t.captioning->setSwitch(CaptioningPage::kEnableSdAnalogLine21, true); },
     {{40, {1}}}, "captioning", "enable_sd_analog_line21", 1},
    {"AfdAtCapture", [](PageTest& t) { t.captioning->setSwitch(CaptioningPage::kEnableAFDAtCapture, true); },
     {{41, {1}}}, "captioning", "enable_afd_at_capture", 1},
    {"AfdAtPlayback", [](PageTest& t) { t.captioning->setSwitch(CaptioningPage::kEnableAFDAtPlayback, true); },
     {{42, {1}}}, "captioning", "enable_afd_at_playback", 1},
    {"WysiwygMode", [](PageTest& t) { t.wysiwyg->setVideoModeIndex(2); }, {{43, {2}}}, "wysiwyg",
     "wysiwyg_video_format", 2},
    {"ScaleToFit", [](PageTest& t) { t.wysiwyg->setScaleToFit(true); }, {{44, {1}}}, "wysiwyg",
     "wysiwyg_scale_to_fit", 1},
    {"AlphaOnly", [](PageTest& t) { t.wysiwyg->setAlphaOnly(true); }, {{45, {1}}}, "wysiwyg", "wysiwyg_alpha_only",
     1},
};

// Names each test after its case instead of its index, so a failure points at the row of the
// table.
INSTANTIATE_TEST_SUITE_P(Pages, Setters, testing::ValuesIn(kSetters),
                         [](const testing::TestParamInfo<SetterCase>& info) { return info.param.name; });

TEST_F(PageTest, RefusedSettingKeepsThePropertyAndABoundObserverSeesTheOldValue)
{
    loadPages();
    SentSettings::refuse({13});
    // Set by key, the way a bound control does it. After the refusal the accessor and the value
    // read by key must both still give 0, or the control would show a choice the box has not
    // taken.
    video->setValue(NSNumber::numberWithInt(2), NSSTR("pullDownSequence"));
    EXPECT_EQ(video->pullDownSequence(), 0u);
    EXPECT_EQ(static_cast<NSNumber*>(video->valueForKey(NSSTR("pullDownSequence")))->intValue(), 0);
}

TEST_F(PageTest, RefusedHdmiModeSkipsTheCalibrationSelector)
{
    loadPages();
    SentSettings::refuse({16});
    video->setHdmiOutputMode(2);
    // Mode 2 normally sends 16(1) and then 46(1). Once 16 is refused, 46 must not follow, and the
    // mode stays at 0.
    EXPECT_EQ(SentSettings::describe(SentSettings::calls()), "16(1) ");
    EXPECT_EQ(video->hdmiOutputMode(), 0u);
}

// With both editions switched on, the rack unit decides the key. The QE setting is still on when
// the rack unit is switched off, and so it shows in the second check.
TEST_F(PageTest, DeviceKeyFollowsTheEditionRackUnitFirst)
{
    PageObject::customizeForRackUnit(true);
    PageObject::customizeForQE(true);
    EXPECT_EQ(video->getDeviceKey()->utf8(), "com.velnor.kdt.Velnor HL40 WX");
    PageObject::customizeForRackUnit(false);
    EXPECT_EQ(video->getDeviceKey()->utf8(), "com.velnor.kdt.Velnor HL40 QE");
}

// A fresh domain: each page sends the model's defaults, in its order, and creates its sections.
TEST_F(PageTest, FreshDomainSendsTheDefaultsInEachPagesOrder)
{
    struct Load {
        PageObject* page;
        const char* sent;
    };
    // Many sends repeat because each pair is loaded through a setter that sends its whole table.
    // Audio gives four analog sends, two for AES/EBU and eight for SDI, the first four of these
    // with an HDMI send behind them. Then come 28, 27, 29 and 30 once more for the straight
    // routing of a redirection that is off, and 31(8) last.
    const Load loads[] = {
        {video, "10() 7(0,0,0) 7(0,0,0) 7(0,0,0) 13(0) 12(0) 8(2) 16(0) 46(0) 17(0) 18(0) "},
        {inputs, "19(0) 23(0) 24(0) 25(0) 26(0) 33(2) "},
        {audio, "28(0,1,2,3) 28(0,1,2,3) 28(0,1,2,3) 28(0,1,2,3) 32(0) 27(0,1) 27(0,1) "
                "29(0,1,2,3,4,5,6,7) 30(0,1,2,3) 29(0,1,2,3,4,5,6,7) 30(0,1,2,3) 29(0,1,2,3,4,5,6,7) 30(0,1,2,3) "
                "29(0,1,2,3,4,5,6,7) 30(0,1,2,3) 29(0,1,2,3,4,5,6,7) 29(0,1,2,3,4,5,6,7) 29(0,1,2,3,4,5,6,7) "
                "29(0,1,2,3,4,5,6,7) 28(0,1,2,3) 27(0,1) 29(0,1,2,3,4,5,6,7) 30(0,1,2,3) 31(8) "},
        {genlock, "1(0) 0(0) 2(0,0) 3(0,0) "},
        {general, "14(1) 21(1) 15(1) 22(1) 9(0) 20(0) "},
        {captioning, "36(0) 37(0) 38(0) 39(0) 40(0) 41(0) 42(0) "},
        {wysiwyg, "43(0) 44(0) 45(0) "},
    };
    for (const Load& load : loads) {
        // Cleared for each page, so the expected text covers that page's own sends.
        SentSettings::clear();
        load.page->getDefaultValues();
        EXPECT_EQ(SentSettings::describe(SentSettings::calls()), load.sent);
    }
    // Seven pages create nine sections: the video page has the primary channel and the video
    // output, and the inputs page has video input and audio input.
    for (const char* section : {"primary_video_channel", "video_output", "video_input", "audio_input",
                                "audio_output", "genlock", "general", "captioning", "wysiwyg"})
        EXPECT_NE(storedSection(section), nullptr) << section;
    EXPECT_EQ(stored("audio_output", "enable_routing"), 0);
}

TEST_F(PageTest, DamagedDomainFileLoadsTheDefaults)
{
    std::filesystem::create_directories(std::filesystem::path(domainPath()).parent_path());
    // The text breaks off inside a string, so it cannot be parsed. The stream is a temporary and
    // is closed before the next line.
    std::ofstream(domainPath()) << "<plist><dict><key>general</key><string>broken";
    // The root is opened again after the write and before the page loads, so the load meets the
    // damaged file and not values from before it.
    root->reopen();
    general->getDefaultValues();
    EXPECT_EQ(SentSettings::describe(SentSettings::calls()), "14(1) 21(1) 15(1) 22(1) 9(0) 20(0) ");
    // Loading does more than fall back in memory: the defaults it sent are stored as well.
    EXPECT_EQ(stored("general", "allow_super_white"), 1);
}

TEST_F(PageTest, GeneralRefusalOfTheInputSelectorNamesBothAndStoresNothing)
{
    loadPages();
    // Refuses the second of the two selectors. 14 has been accepted by then, yet the key must not
    // be stored until both have been, and the message names the pair.
    SentSettings::refuse({21});
    testing::internal::CaptureStderr();
    general->setAllowSuperWhite(false);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Error while sending preference setting 14 and 21 to the "
                                                          "driver."),
              std::string::npos);
    EXPECT_EQ(SentSettings::describe(SentSettings::calls()), "14(0) 21(0) ");
    EXPECT_EQ(stored("general", "allow_super_white"), 1);
}

TEST_F(PageTest, ScalingRuleCorrectsTheTargetBySource)
{
    loadPages();
    inputs->setVideoSourceIndex(4);
    inputs->setScaleInput(true);
    inputs->setResolution(3);
    // The stored number is the menu position plus one, because 0 stands for no scaling: target 3
    // is stored as 4.
    EXPECT_EQ(stored("video_input", "resolution"), 4);
    SentSettings::clear();
    // Changing the source sends 19 and leaves the target alone. The correction is a separate call:
    // source 0 offers no high definition targets, so target 3 falls back to 0, which is sent as
    // 23(1).
    inputs->setVideoSourceIndex(0);
    EXPECT_FALSE(inputs->offersHighDefinitionTargets());
    inputs->correctTargetForSource();
    EXPECT_EQ(SentSettings::describe(SentSettings::calls()), "19(0) 23(1) ");
    EXPECT_EQ(inputs->resolution(), 0u);
    SentSettings::clear();
    inputs->setScaleInput(false);  // the menu keeps its target for later
    EXPECT_EQ(SentSettings::describe(SentSettings::calls()), "23(0) ");
    EXPECT_EQ(inputs->resolution(), 0u);
    // With scaling off the stored value is 0, which is distinct from the 1 that stands for the
    // first target.
    EXPECT_EQ(stored("video_input", "resolution"), 0);
}

TEST_F(PageTest, RefusedScalingPutsTheCheckBoxAndTheStoredTargetBack)
{
    loadPages();
    SentSettings::refuse({23});
    inputs->setScaleInput(true);
    // The check box must fall back to off, as the box has not accepted any scaling.
    EXPECT_FALSE(inputs->scaleInput());
    // Loading a domain whose scaling the box refuses: the check box and the target stay as they were.
    SentSettings::refuse({});
    NSMutableDictionary* section = NSMutableDictionary::dictionary();
    // A stored 3 would mean scaling switched on with the target at position 2. Neither may reach
    // the page when the box refuses selector 23 during the load.
    section->setObject(NSNumber::numberWithInt(3), NSSTR("resolution"));
    SentSettings::refuse({23});
    inputs->getDefaultValuesFromVideoDictionary(section, NSDictionary::dictionary());
    EXPECT_FALSE(inputs->scaleInput());
    EXPECT_EQ(inputs->resolution(), 0u);
}

TEST_F(PageTest, SdiAudioWithAnotherVideoSourceSwitchesTheVideoToSdi)
{
    loadPages();
    inputs->setVideoSourceIndex(2);
    SentSettings::clear();
    // Audio source 3 is SDI, and it cannot stay beside video source 2. The requested audio setting
    // goes out first and the video follows it to 3; both end up stored.
    inputs->setAudioSourceIndex(3);
    EXPECT_EQ(SentSettings::describe(SentSettings::calls()), "33(3) 19(3) ");
    EXPECT_EQ(stored("video_input", "source"), 3);
    EXPECT_EQ(stored("audio_input", "source"), 3);
    SentSettings::clear();
    // The same rule from the other side: the video leaves SDI with 19(1), and the audio then moves
    // from 3 to 2, the balanced input.
    inputs->setVideoSourceIndex(1);  // and back: the audio leaves SDI for the balanced input
    EXPECT_EQ(SentSettings::describe(SentSettings::calls()), "19(1) 33(2) ");
}

TEST_F(PageTest, RackUnitTakesTheBalancedInputForAudioSourceOne)
{
    // Set before the pages load, because the edition decides which domain they read and write.
    PageObject::customizeForRackUnit(true);
    loadPages();
    inputs->setAudioSourceIndex(1);
    // The rack unit turns a request for source 1 into 2 before it is sent, and 2 is also what is
    // stored.
    EXPECT_EQ(SentSettings::describe(SentSettings::calls()), "33(2) ");
    EXPECT_EQ(storedSection("audio_input"), nullptr);  // stored in the rack unit's own domain
    NSDictionary* rack = storedSection("audio_input", "com.velnor.kdt.Velnor HL40 WX");
    ASSERT_NE(rack, nullptr);
    EXPECT_EQ(static_cast<NSNumber*>(rack->objectForKey(NSSTR("source")))->intValue(), 2);
}

TEST_F(PageTest, RedirectionOffSendsTheStraightRoutingAndIsStoredWhateverTheBoxSays)
{
    PageObject::customizeForQE(true);
    loadPages();
    // Switched on first, so that switching it off below is a real change.
    audio->setEnableRedirection(true);
    SentSettings::clear();
    // The refusal falls in the middle of the four routing selectors. The sends still go on to 30,
    // and the switch is stored as off all the same.
    SentSettings::refuse({29});
    testing::internal::CaptureStderr();
    audio->setEnableRedirection(false);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("settings 28, 27, 29, 30 to the driver."), std::string::npos);
    // On this edition the straight analog routing is 0,0,2,3, where the fresh domain of the
    // standard edition sends 0,1,2,3. The other three tables are the same on both.
    EXPECT_EQ(SentSettings::describe(SentSettings::calls()),
              "28(0,0,2,3) 27(0,1) 29(0,1,2,3,4,5,6,7) 30(0,1,2,3) ");
    NSDictionary* section = storedSection("audio_output", "com.velnor.kdt.Velnor HL40 QE");
    ASSERT_NE(section, nullptr);
    EXPECT_FALSE(static_cast<NSNumber*>(section->objectForKey(NSSTR("enable_routing")))->boolValue());
}

TEST_F(PageTest, GenlockDelaysBelongToTheirStandard)
{
    loadPages();
    genlock->setGenlockResolution(5);  // 1080i 59.94 = standard 6
    // The delay is kept in the entry of the standard in use, here entry 6. The loop below checks
    // that the other 38 entries are still 0.
    genlock->setGenlockHDelay(-12);
    NSArray* delays = dynamic_cast<NSArray*>(storedSection("genlock")->objectForKey(NSSTR("horizontal_delay")));
    ASSERT_NE(delays, nullptr);
    ASSERT_EQ(delays->count(), 39u);
    for (NSUInteger i = 0; i < delays->count(); ++i)
        EXPECT_EQ(static_cast<NSNumber*>(delays->objectAtIndex(i))->longLongValue(), i == 6 ? -12 : 0) << i;
    SentSettings::clear();
    // Leaving for standard 0 sends that standard's own delays, both 0. Coming back must send -12
    // again for standard 6, which shows that the delay was kept while another standard was in use.
    genlock->setGenlockResolution(0);
    genlock->setGenlockResolution(5);
    EXPECT_EQ(SentSettings::describe(SentSettings::calls()), "0(0) 2(0,0) 3(0,0) 0(6) 2(6,-12) 3(6,0) ");
    EXPECT_EQ(GenlockPage::videoStandardToResolutionIndex(2), 0u);  // DV PAL is not on the menu
    // A position past the end of the menu gives standard 0.
    EXPECT_EQ(GenlockPage::resolutionIndexToVideoStandard(9), 0);
}

TEST_F(PageTest, LockPollRunsOnceWhileTheExternalReferenceIsOn)
{
    genlock->getDefaultValues();
    genlock->setGenlockUseExternal(true);
    genlock->setEnableExternalRefWidgets(true);  // a second switch-on starts no second poll
    // Lets time pass so that a poll can report. No reference is connected yet, so the status has
    // to say so.
    runFor(1.2);
    EXPECT_EQ(genlock->genlockStatus()->utf8(), "(Not locked)");
    // Gives the emulated box a reference signal. The pages are not told about it; the running poll
    // has to notice the change.
    ASSERT_TRUE(HL40MachineSetGenlockReference(0, 0));
    runFor(2.0);
    EXPECT_EQ(genlock->genlockStatus()->utf8(), "(Locked)");
    genlock->setGenlockUseExternal(false);
    // Switching off also clears the text, so no old lock status stays on the page.
    EXPECT_EQ(genlock->genlockStatus()->utf8(), "");
    EXPECT_FALSE(genlock->enableExternalRefWidgets());
}

TEST_F(PageTest, WysiwygMenuOffersTheModesWithFlagZeroTaggedByIndex)
{
    NSMenu* menu = WYSIWYGPage::displayModeMenu();
    ASSERT_NE(menu, nullptr);
    // An empty menu would satisfy the loop below if no mode were on offer, so at least one item is
    // required.
    ASSERT_GT(menu->numberOfItems(), 0);
    uint32_t count = 0;
    ASSERT_TRUE(openVelnorSDK());
    getNumberOfDisplayModesVelnorSDK(&count);
    NSInteger offered = 0;
    // Two counters run side by side: `index` goes through all the SDK's modes and `offered`
    // through the menu's items. If mode 1 had a flag other than zero, mode 2 would be item 1 and
    // carry the tag 2. The tag has to hold the SDK's index, because the item's position no longer
    // tells it once a mode is left out.
    for (uint32_t index = 0; index < count; ++index) {
        SDisplayModeVelnorSDK mode{};
        getDisplayModeVelnorSDK(index, &mode);
        if (mode.flag != 0)
            continue;
        EXPECT_EQ(menu->itemAtIndex(offered)->tag(), NSInteger(index));
        EXPECT_EQ(menu->itemAtIndex(offered)->title()->utf8(), mode.name);
        ++offered;
    }
    closeVelnorSDK();
    // Catches extra items at the end of the menu, which the loop would not have looked at.
    EXPECT_EQ(offered, menu->numberOfItems());
}

}  // namespace
