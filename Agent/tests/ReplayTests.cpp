// The settings replay on emulated boxes: what a fresh user's box receives, stored values as the driver gets
// them, unusable and refused values, and the editions' domains.
#include "AgentCallRecorder.h"
#include "BoardReplay.h"
#include "UserSettingsSelectors.h"

#include "PreferenceDictAudioOutput.h"
#include "PreferenceDictGeneral.h"
#include "PreferenceDictGenlock.h"
#include "PreferenceDictVideoOutput.h"
#include "SettingsDomain.h"
#include "VlnDeviceFinder.h"

#include "TemporaryPreferencesRoot.h"

#include <Hl40Testing/ProgramTest.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

using testing::HasSubstr;
using testing::Not;

namespace {

// Replays stored settings into emulated boxes and compares the recorded scalar calls as text. A
// test stores values through the preference sections, runs DeviceStarted() over the boxes present,
// and reads the calls back per box or per selector. Expected text is built with the same
// describe() that formats the recorded calls, so both sides share one format, negatives included.
// The recorder is shared by the whole program and has to be cleared before a replay that is to be
// judged alone.
std::string line(uint32_t selector, std::vector<int64_t> scalars)
{
    RecordedCall call;
    call.selector = selector;
    for (int64_t value : scalars)
        call.scalars.push_back(uint64_t(value));
    return AgentCallRecorder::describe({call});
}

// What a fresh user's standard box receives, in order.
std::string freshReplay(bool isLightEdition)
{
    // The result is compared as one string, so the order of these pieces is part of the
    // expectation, not only their values.
    std::string text = line(20, {0}) + line(9, {0}) + line(21, {1}) + line(14, {1}) + line(22, {1}) + line(15, {1});
    text += line(1, {0}) + line(0, {0});
    // All 39 pairs of selector 2 come before the first of selector 3, each an index and a zero
    // delay: "2(0,0)" to "2(38,0)", then "3(0,0)" and so on.
    for (uint32_t selector : {2u, 3u}) {
        for (int index = 0; index < 39; ++index)
            text += line(selector, {index, 0});
    }
    text += line(7, {0, 0, 0}) + line(12, {0}) + line(13, {0}) + line(8, {2}) + line(16, {0}) + line(46, {0}) +
            line(17, {0}) + line(18, {0});
    // This call carries no scalars and reads "10()".
    text += line(10, {});
    text += line(19, {0}) + line(23, {0}) + line(24, {0}) + line(25, {0}) + line(26, {0});
    text += line(33, {2});
    // The editions differ only in the second value of selector 28: 0,0,2,3 for the light edition
    // and 0,1,2,3 for the others.
    text += line(27, {0, 1}) + line(28, {0, isLightEdition ? 0 : 1, 2, 3}) + line(29, {0, 1, 2, 3, 4, 5, 6, 7}) +
            line(30, {0, 1, 2, 3}) + line(32, {0}) + line(31, {8});
    for (int selector = 36; selector <= 42; ++selector)
        text += line(uint32_t(selector), {0});
    text += line(43, {0}) + line(44, {0}) + line(45, {0});
    return text;
}

class ReplayTest : public Hl40Testing::ProgramTest {
protected:
    std::string boxes() const override { return "standard"; }

    void SetUp() override
    {
        ProgramTest::SetUp();
        // Drops whatever the base set-up recorded, so that a test begins with an empty list.
        AgentCallRecorder::clear();
    }

    // The agent's arrival handling over every box present, as at its start.
    void replayAll()
    {
        io_iterator_t iterator = IO_OBJECT_NULL;
        ASSERT_EQ(IOServiceGetMatchingServices(kIOMasterPortDefault, IOServiceMatching(g_userSettingsDeviceName),
                                               &iterator),
                  KERN_SUCCESS);
        // The arrival handler is called directly with an iterator, in place of a notification. The
        // iterator still belongs to this method, which releases it.
        withTimeRunning([&] { DeviceStarted(nullptr, iterator); });
        IOObjectRelease(iterator);
    }

    // The replay of each box, by connection, in the order the boxes were replayed.
    std::vector<std::string> replays() const
    {
        std::vector<std::string> texts;
        // Maps a connection to its position in the texts. Calls on connections 7, 7, 9 give two
        // texts: the first two calls joined at position 0, the third at position 1.
        std::map<io_connect_t, size_t> byConnection;
        for (const RecordedCall& call : AgentCallRecorder::scalarCalls()) {
            // For a new connection the stored position is one past the end, which the emplace_back
            // below then fills. For a known one emplace changes nothing and returns the earlier
            // position.
            auto [entry, added] = byConnection.emplace(call.connect, texts.size());
            if (added)
                texts.emplace_back();
            texts[entry->second] += AgentCallRecorder::describe({call});
        }
        return texts;
    }

    // The standard box's domain.
    static CFStringRef copyDomain()
    {
        VlnDeviceFinder finder(g_userSettingsDeviceName);
        // Built from the first device found, so it suits the fixture with a single box. The caller
        // releases the string.
        std::string name = "com.velnor.kdt." + finder.getDeviceInfo(0)->productName;
        return CFStringCreateWithCString(kCFAllocatorDefault, name.c_str(), kCFStringEncodingUTF8);
    }

    // Loads the section, applies the change and saves it under the same domain, so the change is
    // made on top of what is already stored. It returns void because the ASSERT macros need that.
    template <class Section, class Change>
    static void store(Change change)
    {
        CFStringRef domain = copyDomain();
        Section section;
        ASSERT_TRUE(section.loadFromPreferenceKey(domain));
        change(section);
        ASSERT_TRUE(section.saveToPreferenceKey(domain));
        CFRelease(domain);
    }

    // Calls of one selector in the replay of the only box.
    std::string callsOf(uint32_t selector) const
    {
        // Connections are not told apart here: with several boxes their calls would be mixed. A
        // selector that was never sent gives empty text.
        std::vector<RecordedCall> matching;
        for (const RecordedCall& call : AgentCallRecorder::scalarCalls()) {
            if (call.selector == selector)
                matching.push_back(call);
        }
        return AgentCallRecorder::describe(matching);
    }

    TemporaryPreferencesRoot m_preferences;
};

TEST_F(ReplayTest, AFreshUserBoxReceivesEveryDefaultInTheDriversOrder)
{
    // Captures the error output during the replay, since refused sends are reported there and not
    // returned to the test.
    testing::internal::CaptureStderr();
    replayAll();
    std::string errors = testing::internal::GetCapturedStderr();
    ASSERT_EQ(replays().size(), 1u);
    EXPECT_EQ(replays()[0], freshReplay(false));
    // The words "kernel layer" are part of the message for a refused send, so their absence means
    // that none was reported.
    EXPECT_THAT(errors, Not(HasSubstr("kernel layer")));
}

TEST_F(ReplayTest, StoredValuesReachTheDriverAsTheSectionsSendThem)
{
    using VO = CPreferenceDictVideoOutput;
    struct Case {
        const char* name;
        // Stored as a function, so that each case writes its preferences in its own turn and not
        // while the array is built.
        std::function<void()> storeIt;
        uint32_t selector;
        std::string expected;
    };
    std::string tenDelays, thirtyNineDelays;
    // Index i carries i - 5: "2(0,-5)" up to "2(9,4)" form the first text, and indices 10 to 38
    // the rest, which is then put behind it.
    for (int i = 0; i < 39; ++i)
        (i < 10 ? tenDelays : thirtyNineDelays) += line(2, {i, i - 5});
    thirtyNineDelays = tenDelays + thirtyNineDelays;
    // Modes 1 and 2 both turn selector 16 on, and only mode 2 also turns on selector 46. A fresh
    // box gets 0 on both, so the mode 1 case for selector 46 expects the same as the default.
    const Case cases[] = {
        {"HDMI output mode 2", [] { store<VO>([](VO& s) { s.setForceHdmiOutputRgb(2); }); }, 46, line(46, {1})},
        {"HDMI output mode 2, RGB", [] { store<VO>([](VO& s) { s.setForceHdmiOutputRgb(2); }); }, 16, line(16, {1})},
        {"HDMI output mode 1", [] { store<VO>([](VO& s) { s.setForceHdmiOutputRgb(1); }); }, 46, line(46, {0})},
        {"HDMI output mode 1, RGB", [] { store<VO>([](VO& s) { s.setForceHdmiOutputRgb(1); }); }, 16, line(16, {1})},
        {"10 horizontal delays, negatives sign-extended",
         [] {
             // Ten stored delays give ten calls, not 39: the replay does not fill up the missing
             // indices.
             store<CPreferenceDictGenlock>([](CPreferenceDictGenlock& s) {
                 long long delays[10];
                 for (int i = 0; i < 10; ++i)
                     delays[i] = i - 5;
                 s.setHorizontalDelay(delays, 10);
             });
         },
         2, tenDelays},
        {"50 horizontal delays",
         [] {
             // Of the 50 stored delays only the first 39 are sent, the same number of indices a
             // fresh box receives.
             store<CPreferenceDictGenlock>([](CPreferenceDictGenlock& s) {
                 long long delays[50];
                 for (int i = 0; i < 50; ++i)
                     delays[i] = i - 5;
                 s.setHorizontalDelay(delays, 50);
             });
         },
         2, thirtyNineDelays},
        {"a black level stored as text counts as missing",
         [] {
             // The expected 0 is what a fresh box gets on selector 20, so the stored true had no
             // effect.
             store<CPreferenceDictGeneral>([](CPreferenceDictGeneral& s) { s.setBool(CFSTR("analog_black_level"), true); });
         },
         20, line(20, {0})},
        {"a super-white switch stored as a number counts as missing",
         [] {
             // The stored number is 0 but 1 is expected, the fresh value of selector 14. Had the
             // number been taken as a switch, 0 would be sent.
             store<CPreferenceDictGeneral>([](CPreferenceDictGeneral& s) { s.setInt32(CFSTR("allow_super_white"), 0); });
         },
         14, line(14, {1})},
        {"stored audio routing",
         [] {
             store<CPreferenceDictAudioOutput>([](CPreferenceDictAudioOutput& s) {
                 using P = CPreferenceDictAudioOutput::AudioPairSelectorEnum;
                 s.enableRoutingTable(true);
                 // The default order 0,1,2,3 reversed, so that every position differs from a fresh
                 // box.
                 s.setAnalogRouting(P(3), P(2), P(1), P(0));
             });
         },
         28, line(28, {3, 2, 1, 0})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_preferences.reopen();
        AgentCallRecorder::clear();
        c.storeIt();
        replayAll();
        // Looks at the case's own selector alone, so settings sent on other selectors do not
        // matter.
        EXPECT_EQ(callsOf(c.selector), c.expected);
    }
}

TEST_F(ReplayTest, ARefusedValueIsReportedAndTheReplayGoesOn)
{
    // 99 and 77 are cast past the enumerations so that the sections store them and the driver gets
    // to refuse them.
    store<CPreferenceDictVideoOutput>([](CPreferenceDictVideoOutput& s) {
        s.setStillMode(CPreferenceDictVideoOutput::VideoOutputStillModeEnum(99));
        s.setRouting(CPreferenceDictVideoOutput::VideoOutputRoutingEnum(77), {}, {});
    });
    testing::internal::CaptureStderr();
    replayAll();
    std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_THAT(errors, HasSubstr("com.velnor.kdt.Agent: Error while sending data to the kernel layer 8 method!\n"));
    // Selector 7 sends three values in one call and its message gives that count, while the
    // message for the single value of selector 8 has none.
    EXPECT_THAT(errors, HasSubstr("com.velnor.kdt.Agent: Error while sending 3 data to the kernel layer 7 method!\n"));
    // Selector 45 is the last call of a fresh replay, so finding it shows that the replay ran to
    // its end after both refusals.
    EXPECT_EQ(callsOf(45), line(45, {0}));
}

// Two boxes of different editions, whose replays are told apart by connection.
class EditionReplayTest : public ReplayTest {
protected:
    std::string boxes() const override { return "rack,light"; }
};

TEST_F(EditionReplayTest, EachEditionReplaysItsOwnDomainAndTheLightEditionsStraightRouting)
{
    VlnDeviceFinder finder(g_userSettingsDeviceName);
    ASSERT_EQ(finder.getNumberOfDevices(), 2);
    // A still mode stored in the rack unit's domain only tells the replays apart.
    for (SInt32 i = 0; i < 2; ++i) {
        // The order in which the finder lists the boxes is not assumed: the hardware record
        // decides which one is the rack unit.
        const VlnDeviceInfo* device = finder.getDeviceInfo(i);
        com_velnor_kdt_Quarnheim::HardwareInformationStruct record = {};
        bool read = false;
        withTimeRunning([&] { read = GetHardwareInformation(device->uniqueID, record); });
        ASSERT_TRUE(read);
        // Only the lowest bit of the field is taken as the flag.
        if (!(record.isRackUnitEdition & 1))
            continue;
        CFStringRef product =
            CFStringCreateWithCString(kCFAllocatorDefault, device->productName.c_str(), kCFStringEncodingUTF8);
        // The name depends on the product and both edition flags, and has to match the one the
        // replay derives for this box.
        CFStringRef domain = copySettingsDomainName(product, true, record.isLightEdition & 1);
        CPreferenceDictVideoOutput section;
        ASSERT_TRUE(section.loadFromPreferenceKey(domain));
        // The empty value is zero, which differs from the 2 that selector 8 carries in a fresh
        // replay.
        section.setStillMode({});
        ASSERT_TRUE(section.saveToPreferenceKey(domain));
        CFRelease(domain);
        CFRelease(product);
    }
    // Calls recorded while storing would otherwise be grouped by replays() as if they belonged to
    // a replay.
    AgentCallRecorder::clear();
    replayAll();
    std::vector<std::string> texts = replays();
    ASSERT_EQ(texts.size(), 2u);
    // Replay order is not assumed either: the routing 0,0,2,3 marks the light edition. If the
    // first text lacks it, the second is taken, and the full comparison below checks that choice.
    int light = texts[0].find(line(28, {0, 0, 2, 3})) != std::string::npos ? 0 : 1;
    // A match with the complete fresh replay also shows that the still mode stored for the rack
    // unit did not reach the light box.
    EXPECT_EQ(texts[light], freshReplay(true));
    EXPECT_THAT(texts[1 - light], HasSubstr(line(8, {0})));
    EXPECT_THAT(texts[1 - light], HasSubstr(line(28, {0, 1, 2, 3})));
}

}  // namespace
