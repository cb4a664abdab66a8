// Standard Compression: settings kept as atom containers (damaged ones refused whole), turned into session
// options, and chosen in its dialog on the Dialog Manager, answered by a script; the Dialog Manager's item lists.
#include <QuickTime/QuickTime.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// EXPECT and not ASSERT, because ASSERT's bare return does not compile in a function with a
// result; on failure the caller gets null. Each caller closes the instance it gets.
ComponentInstance openStandardCompression()
{
    ComponentInstance ci = nullptr;
    EXPECT_EQ(noErr, OpenADefaultComponent(StandardCompressionType, StandardCompressionSubType, &ci));
    return ci;
}

TEST(StandardCompression, SettingsGoThroughAnAtomContainerAndBecomeSessionOptions)
{
    ComponentInstance first = openStandardCompression();
    long preferences = scAllowEncodingWithCompressionSession;
    ASSERT_EQ(noErr, SCSetInfo(first, scPreferenceFlagsType, &preferences));
    SCSpatialSettings spatial{'v210', nullptr, 24, codecLosslessQuality};
    // The frame rate is 16.16 fixed point: 0x1D is 29 and 0xF851 / 65536 is about 0.97, so 29.97
    // frames a second.
    SCTemporalSettings temporal{0, 0x001DF851, 1};
    // Bytes, not bits, a second: the session options are expected to show the same 20000000 with
    // no factor of 8.
    SCDataRateSettings dataRate{20000000, 0, 0, 0};
    ASSERT_EQ(noErr, SCSetInfo(first, scSpatialSettingsType, &spatial));
    ASSERT_EQ(noErr, SCSetInfo(first, scTemporalSettingsType, &temporal));
    ASSERT_EQ(noErr, SCSetInfo(first, scDataRateSettingsType, &dataRate));
    QTAtomContainer settings = nullptr;
    ASSERT_EQ(noErr, SCGetSettingsAsAtomContainer(first, &settings));

    // A fresh instance, so the settings it reports after the next call can have come only from the
    // container.
    ComponentInstance second = openStandardCompression();
    ASSERT_EQ(noErr, SCSetSettingsFromAtomContainer(second, settings));
    SCSpatialSettings readSpatial{};
    SCTemporalSettings readTemporal{};
    ASSERT_EQ(noErr, SCGetInfo(second, scSpatialSettingsType, &readSpatial));
    ASSERT_EQ(noErr, SCGetInfo(second, scTemporalSettingsType, &readTemporal));
    EXPECT_EQ(static_cast<CodecType>('v210'), readSpatial.codecType);
    EXPECT_EQ(static_cast<CodecQ>(codecLosslessQuality), readSpatial.spatialQuality);
    EXPECT_EQ(0x001DF851, readTemporal.frameRate);
    ICMCompressionSessionOptionsRef options = nullptr;
    ASSERT_EQ(noErr, SCCopyCompressionSessionOptions(second, &options));
    Fixed rate = 0;
    int32_t bytesPerSecond = 0;
    ASSERT_EQ(noErr,
        ICMCompressionSessionOptionsGetProperty(options, kQTPropertyClass_ICMCompressionSessionOptions,
            kICMCompressionSessionOptionsPropertyID_ExpectedFrameRate, sizeof rate, &rate, nullptr));
    ASSERT_EQ(noErr,
        ICMCompressionSessionOptionsGetProperty(options, kQTPropertyClass_ICMCompressionSessionOptions,
            kICMCompressionSessionOptionsPropertyID_AverageDataRate, sizeof bytesPerSecond, &bytesPerSecond, nullptr));
    EXPECT_EQ(0x001DF851, rate);
    EXPECT_EQ(20000000, bytesPerSecond);
    ICMCompressionSessionOptionsRelease(options);
    QTDisposeAtomContainer(settings);
    CloseComponent(first);
    CloseComponent(second);
}

TEST(StandardCompression, DamagedSettingsAreRefusedWhole)
{
    ComponentInstance ci = openStandardCompression();
    QTAtomContainer good = nullptr;
    ASSERT_EQ(noErr, SCGetSettingsAsAtomContainer(ci, &good));
    std::vector<uint8_t> bytes(
        reinterpret_cast<uint8_t*>(*good), reinterpret_cast<uint8_t*>(*good) + GetHandleSize(good));

    // A spatial record one byte short; a container cut in the middle; a size field beyond the bytes.
    QTAtomContainer shortRecord = nullptr;
    QTNewAtomContainer(&shortRecord);
    uint8_t spatial[11] = {'r', 'l', 'e', ' '};
    QTInsertChild(shortRecord, kParentAtomIsContainer, scSpatialSettingsType, 1, 0, sizeof spatial, spatial, nullptr);
    std::vector<uint8_t> truncated(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() / 2));
    std::vector<uint8_t> oversized = bytes;
    // The length of the vector stays as it was, so the size now stated runs past the handle's end.
    oversized[0] = 0x7F;
    Handle cut = nullptr, big = nullptr;
    PtrToHand(truncated.data(), &cut, static_cast<long>(truncated.size()));
    PtrToHand(oversized.data(), &big, static_cast<long>(oversized.size()));

    SCSpatialSettings before{}, after{};
    SCGetInfo(ci, scSpatialSettingsType, &before);
    for (Handle damaged : {shortRecord, cut, big}) {
        EXPECT_EQ(invalidAtomContainerErr, SCSetSettingsFromAtomContainer(ci, damaged));
        SCGetInfo(ci, scSpatialSettingsType, &after);
        EXPECT_EQ(before.codecType, after.codecType);
        DisposeHandle(damaged);
    }
    EXPECT_EQ(paramErr, SCSetSettingsFromAtomContainer(ci, nullptr));
    QTDisposeAtomContainer(good);
    CloseComponent(ci);
}

// Plays a person's clicks: each step names the item hit by its text ("OK", "Options...", a compressor's name).
struct Clicks {
    std::vector<std::string> steps;
    size_t next = 0;
};

// The script behind ModalDialog: takes the next step, looks through the dialog's items from 1 up
// and answers the first whose text is exactly the same. With the steps "Test Settings Codec",
// "Options...", "OK" the third call answers the number of the OK item.
DialogItemIndex play(DialogRef dialog, void* refCon)
{
    auto* clicks = static_cast<Clicks*>(refCon);
    // When the steps run out each further call asks for Cancel, so a dialog that goes on asking is
    // closed and the test does not hang.
    std::string wanted = clicks->next < clicks->steps.size() ? clicks->steps[clicks->next++] : "Cancel";
    for (DialogItemIndex i = 1; i <= CountDITL(dialog); ++i) {
        Handle item = nullptr;
        GetDialogItem(dialog, i, nullptr, &item, nullptr);
        Str255 text;
        GetDialogItemText(item, text);
        if (std::string(reinterpret_cast<char*>(text + 1), text[0]) == wanted)
            return i;
    }
    // Item numbers start at 1, so 0 stands for no item; the step is used up all the same.
    return 0;
}

// A compressor with settings of its own: its dialog sets them to 1 2 3 4; what it was given before each session's
// preparation is kept.
std::vector<uint8_t> g_givenBeforePrepare;

// Component entry point, called with a selector in what. The settings pass through it in three
// calls: the request fills the caller's handle, the set call copies a handle into storage, and the
// prepare call records what storage then holds.
ComponentResult settingsCompressor(ComponentParameters* params, Handle storage)
{
    auto arg = [params](int i) { return params->params[i]; };
    switch (params->what) {
    case kComponentOpenSelect: {
        auto self = reinterpret_cast<ComponentInstance>(arg(0));
        // Storage starts as an empty handle, so the set call has something to resize, and a
        // prepare call without settings would record an empty list.
        SetComponentInstanceStorage(self, NewHandle(0));
        return noErr;
    }
    case kComponentCloseSelect: DisposeHandle(storage); return noErr;
    case kImageCodecRequestSettingsSelect: {
        auto settings = reinterpret_cast<Handle>(arg(0));
        const uint8_t chosen[] = {1, 2, 3, 4};
        // Resized before the copy, because the handle may come in with another size; *settings is
        // read afterwards, since resizing can move the block.
        SetHandleSize(settings, sizeof chosen);
        memcpy(*settings, chosen, sizeof chosen);
        return noErr;
    }
    case kImageCodecSetSettingsSelect: {
        auto settings = reinterpret_cast<Handle>(arg(0));
        SetHandleSize(storage, GetHandleSize(settings));
        memcpy(*storage, *settings, static_cast<size_t>(GetHandleSize(settings)));
        return noErr;
    }
    case kImageCodecPrepareToCompressFramesSelect:
        g_givenBeforePrepare.assign(*storage, *storage + GetHandleSize(storage));
        *reinterpret_cast<CFDictionaryRef*>(arg(4)) = nullptr;
        return noErr;
    default: return badComponentSelector;
    }
}

TEST(StandardCompression, TheDialogChoosesACompressorOrChangesNothingWhenCancelled)
{
    ComponentInstance ci = openStandardCompression();
    Clicks choose{{"Component Y'CbCr 10-bit 4:2:2", "OK"}};
    HL40SetDialogScript(play, &choose);
    ASSERT_EQ(noErr, SCRequestSequenceSettings(ci));
    SCSpatialSettings spatial{};
    SCGetInfo(ci, scSpatialSettingsType, &spatial);
    EXPECT_EQ(static_cast<CodecType>('v210'), spatial.codecType);
    // Picks another compressor first, so that Cancel has a change to throw away; 'v210' has to
    // remain.
    Clicks cancel{{"Component Y'CbCr 8-bit 4:2:2", "Cancel"}};
    HL40SetDialogScript(play, &cancel);
    EXPECT_EQ(scUserCancelled, SCRequestSequenceSettings(ci));
    SCGetInfo(ci, scSpatialSettingsType, &spatial);
    EXPECT_EQ(static_cast<CodecType>('v210'), spatial.codecType);
    // The script holds the address of a local Clicks, so it is removed before that goes out of
    // scope.
    HL40SetDialogScript(nullptr, nullptr);
    CloseComponent(ci);
}

TEST(StandardCompression, TheCompressorsOwnSettingsReachItsSessionsThroughTheStoredSettings)
{
    ComponentDescription description{kImageCompressorType, 'tset', 'test', 0, 0};
    Handle name = nullptr;
    // 0x13 is 19, the length of the name; the escape ends at T because T is no hex digit. The
    // handle below takes 20 bytes, the length byte and the name, without the terminator.
    const char text[] = "\x13Test Settings Codec";
    PtrToHand(text, &name, 20);
    Component component = RegisterComponent(&description, settingsCompressor, 0, name, nullptr, nullptr);
    ASSERT_NE(nullptr, component);
    ComponentInstance chooser = openStandardCompression();
    Clicks clicks{{"Test Settings Codec", "Options...", "OK"}};
    HL40SetDialogScript(play, &clicks);
    ASSERT_EQ(noErr, SCRequestSequenceSettings(chooser));
    HL40SetDialogScript(nullptr, nullptr);
    QTAtomContainer stored = nullptr;
    ASSERT_EQ(noErr, SCGetSettingsAsAtomContainer(chooser, &stored));

    // Another run of the program: the stored settings give the session the compressor's settings.
    ComponentInstance later = openStandardCompression();
    ASSERT_EQ(noErr, SCSetSettingsFromAtomContainer(later, stored));
    ICMCompressionSessionOptionsRef options = nullptr;
    ASSERT_EQ(noErr, SCCopyCompressionSessionOptions(later, &options));
    ICMCompressionSessionRef session = nullptr;
    ASSERT_EQ(noErr, ICMCompressionSessionCreate(nullptr, 64, 48, 'tset', 600, options, nullptr, nullptr, &session));
    // The bytes went from the dialog into chooser, through the container into later, on into the
    // session options and, when the session was created, to the compressor before its preparation.
    EXPECT_EQ((std::vector<uint8_t>{1, 2, 3, 4}), g_givenBeforePrepare);
    ICMCompressionSessionRelease(session);
    ICMCompressionSessionOptionsRelease(options);
    QTDisposeAtomContainer(stored);
    CloseComponent(chooser);
    CloseComponent(later);
    DisposeHandle(name);
    // Comes last, after the session and both Standard Compression instances have let go of the
    // component.
    UnregisterComponent(component);
}

// Items: a button, a check box, radio buttons 3 and 4, a control, and a text; then a component's items embedded.
std::vector<uint8_t> itemList(int count, bool damaged = false)
{
    const uint8_t types[] = {kButtonDialogItem, kCheckBoxDialogItem, kRadioButtonDialogItem, kRadioButtonDialogItem,
        kResourceControlDialogItem, kStaticTextDialogItem};
    // An item list opens with the number of items less one, as a big-endian 16-bit value: 0, 5 for
    // six items. The high byte is fixed at 0.
    std::vector<uint8_t> list = {0, static_cast<uint8_t>(count - 1)};
    for (int i = 0; i < count; ++i) {
        // Four bytes of space for a handle, then top, left, bottom and right as 16-bit values,
        // then the type. Item 0 lies at left 10, item 5 at left 110. The left coordinate is given
        // one byte, so i can be at most 12.
        list.insert(list.end(), {0, 0, 0, 0, 0, 10, 0, static_cast<uint8_t>(10 + 20 * i), 0, 30, 0, 200, types[i % 6]});
        // After the type come a length byte and the data: the two-byte resource ID 129 for a
        // control, the text Itm otherwise. The text's extra 0 keeps the next item at an even
        // offset: 13 + 5 is 18 bytes, and 13 + 3 is 16 for a control.
        if (types[i % 6] == kResourceControlDialogItem)
            list.insert(list.end(), {2, 0, 129});
        else
            list.insert(list.end(), {3, 'I', 't', 'm', 0});
    }
    // When the last item is a text one, this takes its padding and two letters, so it still states
    // a length of 3 with one letter left.
    if (damaged)
        list.erase(list.end() - 3, list.end());
    return list;
}

TEST(DialogManager, ItemListsMakeDialogsWhoseItemsKeepTheirValues)
{
    std::vector<uint8_t> bytes = itemList(6);
    Handle items = nullptr, embedded = nullptr, damaged = nullptr;
    PtrToHand(bytes.data(), &items, static_cast<long>(bytes.size()));
    Rect bounds{0, 0, 200, 300};
    DialogRef dialog = NewDialog(nullptr, &bounds, nullptr, false, 0, nullptr, false, 0, items);
    ASSERT_NE(nullptr, dialog);
    EXPECT_EQ(6, CountDITL(dialog));
    std::vector<uint8_t> more = itemList(2);
    PtrToHand(more.data(), &embedded, static_cast<long>(more.size()));
    AppendDITL(dialog, embedded, appendDITLBottom);
    EXPECT_EQ(8, CountDITL(dialog));
    DialogItemType type = 0;
    // Items count from 1 and the appended ones follow the first six, so item 8 is the second of
    // more, a check box.
    GetDialogItem(dialog, 8, &type, nullptr, nullptr);
    EXPECT_EQ(kCheckBoxDialogItem, type);
    ControlRef check = nullptr, control = nullptr;
    ASSERT_EQ(noErr, GetDialogItemAsControl(dialog, 2, &check));
    ASSERT_EQ(noErr, GetDialogItemAsControl(dialog, 5, &control));
    SetControlValue(check, 1);
    SetControlValue(control, 3);
    EXPECT_EQ(1, GetControlValue(check));
    EXPECT_EQ(3, GetControlValue(control));
    EXPECT_EQ(paramErr, GetDialogItemAsControl(dialog, 9, &control));
    DisposeDialog(dialog);

    std::vector<uint8_t> cut = itemList(3, true);
    PtrToHand(cut.data(), &damaged, static_cast<long>(cut.size()));
    EXPECT_EQ(nullptr, NewDialog(nullptr, &bounds, nullptr, false, 0, nullptr, false, 0, damaged));
    for (Handle h : {items, embedded, damaged})
        DisposeHandle(h);
}

// A compressor's options dialog opened from Standard Compression's: once it closes, the outer one is in front again.
TEST(DialogManager, ClosingADialogOpenedFromAnotherPutsTheOtherInFront)
{
    // Different item counts tell the dialogs apart: the script answers the count, so a hit of 2
    // means inner and 6 means outer.
    std::vector<uint8_t> outerItems = itemList(6), innerItems = itemList(2);
    Handle outerList = nullptr, innerList = nullptr;
    PtrToHand(outerItems.data(), &outerList, static_cast<long>(outerItems.size()));
    PtrToHand(innerItems.data(), &innerList, static_cast<long>(innerItems.size()));
    Rect bounds{0, 0, 200, 300};
    DialogRef outer = NewDialog(nullptr, &bounds, nullptr, false, 0, nullptr, false, 0, outerList);
    DialogRef inner = NewDialog(nullptr, &bounds, nullptr, false, 0, nullptr, false, 0, innerList);
    HL40SetDialogScript([](DialogRef dialog, void*) { return CountDITL(dialog); }, nullptr);
    DialogItemIndex hit = 0;
    ModalDialog(nullptr, &hit);
    EXPECT_EQ(2, hit);
    DisposeDialog(inner);
    ModalDialog(nullptr, &hit);
    EXPECT_EQ(6, hit);
    DisposeDialog(outer);
    ModalDialog(nullptr, &hit);
    // hit was 6 before the call, so the 0 shows that ModalDialog writes it even with no dialog
    // open.
    EXPECT_EQ(0, hit);
    HL40SetDialogScript(nullptr, nullptr);
    DisposeHandle(outerList);
    DisposeHandle(innerList);
}

}  // namespace
