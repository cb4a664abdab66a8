// The compressor's settings dialog, its items embedded in a host's dialog, and the Standard Compression dialog
// handing the settings chosen in it to a compression session (the capture program's path), scripted on Qt
// offscreen.
#include "ComponentTestSupport.h"
#include "ImageCodecSelectors.h"
#include "KvCodecTypes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>

using namespace mpeg2_component_test;
using com_velnor_kdt_SDK::SKvMpeg2CompressionOptions;

namespace {

// Each ModalDialog runs the next step, which answers the item a person hits.
struct Script {
    // Answers for coming ModalDialog calls, taken strictly first in, first out. Nested dialogs
    // draw from the same queue, so a test must queue steps in the order in which the dialogs will
    // ask.
    std::deque<std::function<DialogItemIndex(DialogRef)>> steps;

    // The callback handed to HL40SetDialogScript, with the Script as refCon. With no steps left it
    // answers 0, which is no item's number.
    static DialogItemIndex next(DialogRef dialog, void* refCon)
    {
        auto* script = static_cast<Script*>(refCon);
        if (script->steps.empty())
            return 0;
        // The step is copied out before the pop, because popping destroys the stored function;
        // only then is it run.
        auto step = script->steps.front();
        script->steps.pop_front();
        return step(dialog);
    }
    // Queues a plain hit that neither inspects nor changes the dialog; steps that do are pushed as
    // lambdas.
    void hit(DialogItemIndex item)
    {
        steps.push_back([item](DialogRef) { return item; });
    }
};

// Gives -1 when the item has no control, so a missing item fails a comparison with 0 or 1 instead
// of passing as off.
SInt16 valueOf(DialogRef dialog, DialogItemIndex item)
{
    ControlRef control = nullptr;
    GetDialogItemAsControl(dialog, item, &control);
    return control ? GetControlValue(control) : -1;
}

// Changes the control without reporting a hit, so the dialog's code sees the new value only when
// it next reads the item. The item must be a control.
void setValue(DialogRef dialog, DialogItemIndex item, SInt16 value)
{
    ControlRef control = nullptr;
    GetDialogItemAsControl(dialog, item, &control);
    SetControlValue(control, value);
}

// Copies the record out, so the result stays valid after the handle is disposed of or rewritten.
// The handle's size must match the record exactly.
SKvMpeg2CompressionOptions recordIn(Handle handle)
{
    SKvMpeg2CompressionOptions record{};
    EXPECT_EQ(long(sizeof record), GetHandleSize(handle));
    memcpy(&record, *handle, sizeof record);
    return record;
}

class SettingsDialog : public ::testing::Test {
protected:
    static void SetUpTestSuite() { useComponentBundles(); }
    void SetUp() override
    {
        ASSERT_EQ(noErr, OpenADefaultComponent('imco', 'Q701', &compressor));
        // The toolbox keeps a pointer to this fixture's script, so TearDown takes it back before
        // the fixture goes away.
        HL40SetDialogScript(Script::next, &script);
    }
    void TearDown() override
    {
        HL40SetDialogScript(nullptr, nullptr);
        CloseComponent(compressor);
    }

    ComponentInstance compressor = nullptr;
    Script script;
};

}  // namespace

TEST_F(SettingsDialog, OkReadsTheItemsIntoTheSettingsAndCancelKeepsThem)
{
    // Starts empty, so the first dialog must show the defaults, and OK must grow the handle to a
    // whole record.
    Handle settings = NewHandle(0);
    script.steps.push_back([](DialogRef dialog) {
        EXPECT_EQ(1, valueOf(dialog, 2));  // zigzag, MPEG-2 ISO, 8 bits, no forced DCT frame
        EXPECT_EQ(0, valueOf(dialog, 3));
        EXPECT_EQ(1, valueOf(dialog, 5));
        EXPECT_EQ(1, valueOf(dialog, 7));
        EXPECT_EQ(0, valueOf(dialog, 8));
        return DialogItemIndex(3);
    });
    // With the 3 returned above, these hits select the second button of both radio pairs and
    // switch on the check box, item 8. Item 9 is OK and item 10 is Cancel.
    script.hit(6);
    script.hit(8);
    script.steps.push_back([](DialogRef dialog) {
        EXPECT_EQ(0, valueOf(dialog, 2));  // radio pairs: the partner went off
        EXPECT_EQ(0, valueOf(dialog, 5));
        EXPECT_EQ(1, valueOf(dialog, 8));
        // Item 7 counts precisions from 1, which is 8 bits, so 3 stands for 10 bits and is stored
        // as 3.
        setValue(dialog, 7, 3);
        return DialogItemIndex(9);
    });
    ASSERT_EQ(noErr, ImageCodecRequestSettings(compressor, settings, nullptr, nullptr));
    SKvMpeg2CompressionOptions chosen = recordIn(settings);
    EXPECT_EQ(2u, chosen.scanMode);
    EXPECT_EQ(2u, chosen.quantScaleMode);
    EXPECT_EQ(3u, chosen.intraDcPrecision);
    EXPECT_EQ(1, chosen.progressive);

    // Both changes would show in the record if Cancel let them through: scanMode would leave 2 and
    // intraDcPrecision would leave 3.
    script.hit(2);
    script.steps.push_back([](DialogRef dialog) {
        setValue(dialog, 7, 9);
        return DialogItemIndex(10);
    });
    ASSERT_EQ(noErr, ImageCodecRequestSettings(compressor, settings, nullptr, nullptr));
    EXPECT_EQ(0, memcmp(&chosen, *settings, sizeof chosen));

    // A precision the stream cannot carry is the nearest it can.
    script.steps.push_back([](DialogRef dialog) {
        setValue(dialog, 7, 9);
        return DialogItemIndex(9);
    });
    ASSERT_EQ(noErr, ImageCodecRequestSettings(compressor, settings, nullptr, nullptr));
    // The 9 set above is brought down to 4, which is 11 bits, the highest precision MPEG-2 has.
    EXPECT_EQ(4u, recordIn(settings).intraDcPrecision);
    DisposeHandle(settings);
}

TEST_F(SettingsDialog, EmbeddedItemsFollowTheHostsItemOffset)
{
    // The host's own two items, then the compressor's.
    const uint8_t hostItems[] = {0, 1, 0, 0, 0, 0, 0, 10, 0, 10, 0, 30, 0, 80, 4, 2, 'O', 'K', 0, 0, 0, 0, 0, 10, 0, 90,
        0, 30, 0, 170, 4, 6, 'C', 'a', 'n', 'c', 'e', 'l'};
    Handle list = nullptr;
    PtrToHand(hostItems, &list, sizeof hostItems);
    Rect bounds{0, 0, 200, 400};
    DialogRef host = NewDialog(nullptr, &bounds, nullptr, false, 0, nullptr, false, 0, list);
    DisposeHandle(list);
    ASSERT_NE(nullptr, host);
    Handle items = nullptr;
    Point any{-1, -1};
    ASSERT_EQ(noErr, callSelector(compressor, kImageCodecGetDITLForSizeSelect, &items, &any));
    AppendDITL(host, items, appendDITLBottom);
    DisposeHandle(items);
    // Two host items and nine of the compressor's. Its item n is now the host's item n + 2, so the
    // zigzag button, 2 in its own dialog, is 4 here.
    EXPECT_EQ(11, CountDITL(host));

    ASSERT_EQ(noErr, callSelector(compressor, kImageCodecDITLInstallSelect, host, 2));
    EXPECT_EQ(1, valueOf(host, 4));
    EXPECT_EQ(0, valueOf(host, 5));
    EXPECT_EQ(1, valueOf(host, 9));
    // Starts true so that the false expected below can only come from the selector writing it.
    Boolean handled = true;
    short hit = 0;
    EXPECT_EQ(noErr, callSelector(compressor, kImageCodecDITLEventSelect, host, 2, nullptr, &hit, &handled));
    EXPECT_FALSE(handled);
    // Items are passed by their number in the host's dialog, with the offset alongside: 5, 8 and
    // 10 are the compressor's own 3, 6 and 8.
    for (short item : {5, 8, 10})
        ASSERT_EQ(noErr, callSelector(compressor, kImageCodecDITLItemSelect, host, 2, item));
    EXPECT_EQ(0, valueOf(host, 4));
    EXPECT_EQ(0, valueOf(host, 7));
    // No item select follows this change, so the 2 expected in the record shows that removal reads
    // the controls. Removal must therefore come before the dialog is disposed of.
    setValue(host, 9, 2);
    ASSERT_EQ(noErr, callSelector(compressor, kImageCodecDITLRemoveSelect, host, 2));
    DisposeDialog(host);

    Handle settings = NewHandle(0);
    ImageCodecGetSettings(compressor, settings);
    SKvMpeg2CompressionOptions record = recordIn(settings);
    EXPECT_EQ(2u, record.scanMode);
    EXPECT_EQ(2u, record.quantScaleMode);
    EXPECT_EQ(2u, record.intraDcPrecision);
    EXPECT_EQ(1, record.progressive);
    DisposeHandle(settings);
}

// Standard Compression's dialog: our compressor chosen, its Options dialog answered, and the settings chosen there
// reach the session's compressor, which codes with them.
TEST_F(SettingsDialog, StandardCompressionGivesTheChosenSettingsToTheSession)
{
    // The buttons follow the order in which FindNextComponent lists the compressors, so the loop
    // advances the number with each one passed over: if 'Q701' is third, its button is item 7.
    DialogItemIndex ours = 5;  // the first compressor's radio button
    ComponentDescription looking{'imco', 0, 0, 0, 0};
    for (Component c = FindNextComponent(nullptr, &looking); c; c = FindNextComponent(c, &looking), ++ours) {
        ComponentDescription description{};
        GetComponentInfo(c, &description, nullptr, nullptr, nullptr);
        if (description.componentSubType == 'Q701')
            break;
    }
    script.hit(ours);
    script.hit(4);  // Options: the compressor's dialog
    // These two hits answer the nested Options dialog, alternate scan and then OK; the last one,
    // item 1, closes the outer dialog.
    script.hit(3);
    script.hit(9);
    script.hit(1);
    ComponentInstance standard = nullptr;
    ASSERT_EQ(noErr, OpenADefaultComponent(StandardCompressionType, StandardCompressionSubType, &standard));
    SCTemporalSettings temporal{codecNormalQuality, Fixed(29.97 * 65536), 1};
    SCDataRateSettings dataRate{12'500'000, 0, 0, 0};
    SCSetInfo(standard, scTemporalSettingsType, &temporal);
    SCSetInfo(standard, scDataRateSettingsType, &dataRate);
    ASSERT_EQ(noErr, SCRequestSequenceSettings(standard));
    SCSpatialSettings spatial{};
    SCGetInfo(standard, scSpatialSettingsType, &spatial);
    EXPECT_EQ(OSType('Q701'), spatial.codecType);
    ICMCompressionSessionOptionsRef options = nullptr;
    ASSERT_EQ(noErr, SCCopyCompressionSessionOptions(standard, &options));
    CloseComponent(standard);
    // The settings are checked first in the options and later in the coded frame, so a failure
    // shows which side of the session lost them. The handle received here is the test's to dispose
    // of.
    Handle chosen = nullptr;
    ASSERT_EQ(noErr, ICMCompressionSessionOptionsGetProperty(options, kQTPropertyClass_ICMCompressionSessionOptions,
                         kICMCompressionSessionOptionsPropertyID_CompressorSettings, sizeof chosen, &chosen, nullptr));
    EXPECT_EQ(2u, recordIn(chosen).scanMode);
    DisposeHandle(chosen);

    Session session(720, 486, options);
    ICMCompressionSessionOptionsRelease(options);
    ASSERT_EQ(noErr, session.created());
    CVPixelBufferRef buffer = pixelBufferOf(picture(720, 486, 2), 720, 486);
    ASSERT_EQ(noErr, session.encode(buffer, 0));
    CVPixelBufferRelease(buffer);
    ASSERT_EQ(noErr, session.completeAll());
    ASSERT_EQ(1u, session.emitted.size());
    // The picture coding extension's alternate_scan bit: the sixth byte after its start code and identifier.
    const Bytes& frame = session.emitted[0].data;
    bool alternate = false;
    // Adding to i, rather than subtracting from the size, keeps a frame shorter than eight bytes
    // from wrapping the unsigned bound. Other extensions share the B5 start code, so the
    // identifier 8 in the upper half of byte i + 4 must match too; the flag is then mask 0x04 of
    // byte i + 7.
    for (size_t i = 0; i + 8 < frame.size(); ++i)
        if (frame[i] == 0 && frame[i + 1] == 0 && frame[i + 2] == 1 && frame[i + 3] == 0xB5 && (frame[i + 4] >> 4) == 8) {
            alternate = (frame[i + 7] & 0x04) != 0;
            break;
        }
    EXPECT_TRUE(alternate);
}
