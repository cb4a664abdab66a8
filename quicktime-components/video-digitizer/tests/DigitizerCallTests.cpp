// The digitizer's calls answered without capturing: opening, its registrations' inputs, what it tells of itself,
// its picture controls and compression types, calls made out of order, and selectors it has no routine for.
#include "DigitizerTest.h"

#include <QuickTimeTesting/RoutineRows.h>

namespace {

using namespace DigitizerTesting;

// What opening returns on a machine without a box. The test expects this exact value, so a failure
// for some other reason, such as the -1 of a second instance, does not pass for it.
constexpr ComponentResult kNoBox = -200;

// The same fixture with boxes() overridden, so the tests that use it differ from the plain
// DigitizerTest ones in the attached box and in nothing else.
class DigitizerWithoutBox : public DigitizerTest {
protected:
    std::string boxes() const override { return "none"; }
};

TEST_F(DigitizerWithoutBox, OpenFailsAndLeavesNoInstance)
{
    // Starts as noErr so that the comparison with kNoBox shows the failed open really stored its
    // error here.
    ComponentResult error = noErr;
    EXPECT_EQ(nullptr, openDigitizer('XHD2', &error));
    EXPECT_EQ(kNoBox, error);
    // Flags and mask are 0, so the search goes by type, subtype and manufacturer alone.
    ComponentDescription looking{'vdig', 'XHD2', 'VLNV', 0, 0};
    // The failed open must also take its instance down. The component accepts one instance at a
    // time, as OneInstanceAtATime shows, so a leftover one would matter to whoever opens it next.
    EXPECT_EQ(0, CountComponentInstances(FindNextComponent(nullptr, &looking)));
}

// Opens, is refused while the first instance lives, closes and opens again. The order matters: the
// refusal only says something while the first instance is still open.
TEST_F(DigitizerTest, OneInstanceAtATime)
{
    ComponentInstance first = openDigitizer('XHD2');
    ASSERT_NE(nullptr, first);
    ComponentResult error = noErr;
    EXPECT_EQ(nullptr, openDigitizer('XHD2', &error));
    EXPECT_EQ(-1, error);
    closeDigitizer(first);
    // Closing has to free the single place. Without this last open, a digitizer that refused
    // everything after its first instance would pass as well.
    EXPECT_NE(nullptr, openDigitizer('XHD2'));
}

// What one registration is expected to tell of itself. The position of a name in inputs is the
// input number that the calls take, so the order of the list is part of the expectation.
struct SubtypeCase {
    OSType subtype;
    const char* deviceName;
    // Suffixes only: the loop puts "Velnor HL40" in front, so entry 2 of 'XHD2' is read as "Velnor
    // HL40 - 1080i 59.94 YUV 8-bit".
    std::vector<const char*> inputs;  // after the product name
    // Compared whole with inputCapabilityFlags. The rows differ in the lowest two bits: neither is
    // set for the two HD registrations, bit 0 for NTSC and bit 1 for PAL.
    long inputFlags;
};

// Each registration offers the driver's modes of its height (the SD ones only interlaced), in driver order.
TEST_F(DigitizerTest, EachRegistrationOffersItsInputsInDriverOrder)
{
    // Within each list the 8-bit form of a mode has an even number and its 10-bit form the odd
    // number after it. Inserting or reordering a mode moves the numbers after it, and other tests
    // select inputs by fixed numbers, such as 2 on 'XHD2' for 1080i 59.94 8-bit.
    const SubtypeCase cases[] = {
        {'XHD1', "Velnor HL40 HDTV 720",
            {" - 720p 50 YUV 8-bit", " - 720p 50 YUV 10-bit", " - 720p 59.94 YUV 8-bit", " - 720p 59.94 YUV 10-bit",
                " - 720p 23.98 YUV 8-bit", " - 720p 23.98 YUV 10-bit", " - 720p 25 YUV 8-bit",
                " - 720p 25 YUV 10-bit", " - 720p 29.97 YUV 8-bit", " - 720p 29.97 YUV 10-bit"},
            0x80001780},
        {'XHD2', "Velnor HL40 HDTV 1080",
            {" - 1080i 50 YUV 8-bit", " - 1080i 50 YUV 10-bit", " - 1080i 59.94 YUV 8-bit",
                " - 1080i 59.94 YUV 10-bit", " - 1080PsF 23.98 YUV 8-bit", " - 1080PsF 23.98 YUV 10-bit",
                " - 1080p 23.98 YUV 8-bit", " - 1080p 23.98 YUV 10-bit", " - 1080p 25 YUV 8-bit",
                " - 1080p 25 YUV 10-bit", " - 1080p 29.97 YUV 8-bit", " - 1080p 29.97 YUV 10-bit",
                " - 1080p 24 YUV 8-bit", " - 1080p 24 YUV 10-bit", " - 1080p 30 YUV 8-bit", " - 1080p 30 YUV 10-bit"},
            0x80001780},
        {'XSD1', "Velnor HL40 NTSC", {" - NTSC YUV 8-bit", " - NTSC YUV 10-bit"}, 0x80001781},
        {'XSD2', "Velnor HL40 PAL", {" - PAL YUV 8-bit", " - PAL YUV 10-bit"}, 0x80001782},
    };
    for (const SubtypeCase& c : cases) {
        SCOPED_TRACE(c.deviceName);
        ComponentInstance digitizer = openDigitizer(c.subtype);
        ASSERT_NE(nullptr, digitizer);
        Str255 name{};
        UInt32 flags = 0;
        ASSERT_EQ(noErr, VDGetDeviceNameAndFlags(digitizer, name, &flags));
        EXPECT_EQ(c.deviceName, text(name));
        EXPECT_EQ(UInt32(vdDeviceFlagShowInputsAsDevices), flags);
        // The call answers with the highest input number, not with a count: the 16 inputs of
        // 'XHD2' give 15 and the two of 'XSD1' give 1.
        short highest = 0;
        ASSERT_EQ(noErr, VDGetNumberOfInputs(digitizer, &highest));
        // An ASSERT because the loop below indexes c.inputs up to highest; a larger answer would
        // read past the end of the vector.
        ASSERT_EQ(short(c.inputs.size() - 1), highest);
        for (short i = 0; i <= highest; ++i) {
            ASSERT_EQ(noErr, VDGetInputName(digitizer, i, name));
            EXPECT_EQ(std::string("Velnor HL40") + c.inputs[size_t(i)], text(name));
        }
        // The two numbers next to the valid range, for 'XSD1' 2 and -1. The value is held as a
        // long because the name call takes one, and is narrowed for the two calls that take a
        // short.
        for (long outside : {long(highest) + 1, -1L}) {
            EXPECT_EQ(qtParamErr, VDGetInputName(digitizer, outside, name));
            EXPECT_EQ(qtParamErr, VDSetInput(digitizer, short(outside)));
            Rect rect{};
            EXPECT_EQ(qtParamErr, VDGetMaxSrcRect(digitizer, short(outside), &rect));
        }
        DigitizerInfo info{};
        ASSERT_EQ(noErr, callSelector(digitizer, kVDGetDigitizerInfoSelect, &info));
        EXPECT_EQ(c.inputFlags, info.inputCapabilityFlags);
        // Unlike the input flags, the output flags are the same for all four registrations, so
        // they are written here and not in the table.
        EXPECT_EQ(0x7A6023B8, info.outputCapabilityFlags);
        // Closed at the end of each pass so that every registration is examined on an instance of
        // its own, with nothing open from the pass before.
        closeDigitizer(digitizer);
    }
}

// The current flags stay 0 until the digitizer info has been asked for once, and from then on they
// repeat the capability flags of that info. The first flags call therefore has to come before the
// info call.
TEST_F(DigitizerTest, TellsItsFlagsAndSizesOnceAsked)
{
    ComponentInstance digitizer = openDigitizer('XSD1');
    ASSERT_NE(nullptr, digitizer);
    // Starts at -1 so that the zeros expected below must have been written by the call and are not
    // just the initial values.
    long inputFlags = -1, outputFlags = -1;
    ASSERT_EQ(noErr, callSelector(digitizer, kVDGetCurrentFlagsSelect, &inputFlags, &outputFlags));
    EXPECT_EQ(0, inputFlags);
    EXPECT_EQ(0, outputFlags);
    DigitizerInfo info{};
    ASSERT_EQ(noErr, callSelector(digitizer, kVDGetDigitizerInfoSelect, &info));
    EXPECT_EQ(486, info.maxDestHeight);
    EXPECT_EQ(720, info.maxDestWidth);
    EXPECT_EQ(50, info.minDestHeight);
    ASSERT_EQ(noErr, callSelector(digitizer, kVDGetCurrentFlagsSelect, &inputFlags, &outputFlags));
    EXPECT_EQ(0x80001781, inputFlags);
    EXPECT_EQ(0x7A6023B8, outputFlags);
    Rect rect{};
    // No input has been set on this instance: the largest source rectangle is answered for the
    // input number passed in, here the 10-bit NTSC one.
    ASSERT_EQ(noErr, VDGetMaxSrcRect(digitizer, 1, &rect));
    // Rect lists top, left, bottom, right, so this is 486 lines of 720 pixels. The extra
    // parentheses keep the preprocessor from splitting the macro's arguments at the commas inside
    // the braces.
    EXPECT_EQ((Rect{0, 0, 486, 720}), rect);
}

// The driver takes brightness, hue, saturation and contrast; sharpness and the levels it refuses.
TEST_F(DigitizerTest, PictureControlsReachTheDriver)
{
    ComponentInstance digitizer = openDigitizer('XHD2');
    ASSERT_NE(nullptr, digitizer);
    // Pairs of a setter and the getter that must read its value back. Both kinds take a pointer to
    // the value, which lets one loop handle all four controls.
    const SInt16 settable[][2] = {{kVDSetBrightnessSelect, kVDGetBrightnessSelect}, {kVDSetHueSelect, kVDGetHueSelect},
        {kVDSetSaturationSelect, kVDGetSaturationSelect}, {kVDSetContrastSelect, kVDGetContrastSelect}};
    for (const auto& pair : settable) {
        // The value read starts at 0, so 0x4321 can only come from the getter.
        unsigned short value = 0x4321, read = 0;
        // Only the setter runs with machine time passing, since it has to reach the box; the
        // getter below must answer without any. The selector is added to the message so that a
        // failure names the control.
        withTimeRunning([&] { EXPECT_EQ(noErr, callSelector(digitizer, pair[0], &value)) << pair[0]; });
        EXPECT_EQ(noErr, callSelector(digitizer, pair[1], &read)) << pair[1];
        EXPECT_EQ(0x4321, read) << pair[1];
    }
    // Setters and getters alike answer digiUnimpErr, which differs from badComponentSelector: the
    // digitizer has a routine for these selectors, but the control is not offered.
    for (SInt16 selector : {kVDSetSharpnessSelect, kVDSetBlackLevelValueSelect, kVDSetWhiteLevelValueSelect,
             kVDGetSharpnessSelect, kVDGetBlackLevelValueSelect, kVDGetWhiteLevelValueSelect}) {
        unsigned short value = 1;
        EXPECT_EQ(digiUnimpErr, callSelector(digitizer, selector, &value)) << selector;
    }
    // One call fills all seven values, in the order black, white, brightness, hue, saturation,
    // contrast, sharpness. The three controls that can be neither set nor read still have a
    // default, 0x7FFF, and those are the ones compared.
    unsigned short black = 0, white = 0, brightness = 0, hue = 0, saturation = 0, contrast = 0, sharpness = 0;
    ASSERT_EQ(noErr, callSelector(digitizer, kVDGetVideoDefaultsSelect, &black, &white, &brightness, &hue,
                                  &saturation, &contrast, &sharpness));
    EXPECT_EQ(0x7FFF, black);
    EXPECT_EQ(0x7FFF, white);
    EXPECT_EQ(0x7FFF, sharpness);
}

// Entry point for a compressor that only has to be registered and found. It refuses every
// selector, so the test would not work with a digitizer that needed to open the compressor.
ComponentResult noComponent(ComponentParameters*, Handle)
{
    return badComponentSelector;
}

// Each entry names its 'KeyG' compressor when that is installed, else the box and the packing; the handle holds two
// records, pointer-sized codec and all, and keeps its state.
TEST_F(DigitizerTest, CompressionTypesNameTheirCompressorsOrTheBox)
{
    ComponentInstance digitizer = openDigitizer('XHD2');
    ASSERT_NE(nullptr, digitizer);
    // Only the 10-bit compressor is registered, so the two entries take the two different paths:
    // 'v210' finds its compressor and '2vuy' falls back to the box's name. It is registered after
    // the digitizer was opened, so a lookup made once at opening would miss it.
    ComponentDescription tenBit{'imco', 'v210', 'KeyG', 0, 0};
    // Registered without a name, info or icon. The compressor name expected below therefore cannot
    // have been read from this registration.
    Component compressor = RegisterComponent(&tenBit, noComponent, 0, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, compressor);
    // An empty handle, so the call itself has to grow it to hold the records.
    auto list = reinterpret_cast<VDCompressionListHandle>(NewHandle(0));
    // Locked on purpose. The saved state then differs from that of a fresh handle, and the
    // comparison after the call shows that the lock is still in place although the handle grew
    // from 0 to two records.
    HLock(reinterpret_cast<Handle>(list));
    const SignedByte state = HGetState(reinterpret_cast<Handle>(list));
    ASSERT_EQ(noErr, callSelector(digitizer, kVDGetCompressionTypesSelect, list));
    // Removed before the size check, because a failing ASSERT leaves the test at once and would
    // leave the compressor registered for later tests. The value of compressor is only compared
    // from here on, not used to call anything.
    UnregisterComponent(compressor);
    // Must hold before the loop, which reads two records from the handle.
    ASSERT_EQ(Size(2 * sizeof(VDCompressionList)), GetHandleSize(reinterpret_cast<Handle>(list)));
    EXPECT_EQ(state, HGetState(reinterpret_cast<Handle>(list)));
    // Expected values by entry: index 0 is the 8-bit type without a compressor, index 1 the 10-bit
    // type with the one registered above.
    const Component codecs[] = {nullptr, compressor};
    const OSType types[] = {'2vuy', 'v210'};
    const char* names[] = {"Velnor HL40 YUV 8-bit", "Uncompressed Y'CbCr 10-bit 4:2:2"};
    for (int i = 0; i < 2; ++i) {
        const VDCompressionList& entry = (*list)[i];
        EXPECT_EQ(codecs[i], entry.codec);
        EXPECT_EQ(types[i], entry.cType);
        EXPECT_EQ(names[i], text(entry.typeName));
        EXPECT_EQ(names[i], text(entry.name));
        EXPECT_EQ(codecInfoDepth24, entry.formatFlags);
        EXPECT_EQ(codecInfoDoes32, entry.compressFlags);
    }
    DisposeHandle(reinterpret_cast<Handle>(list));
}

// Calls that need an input or compression on first, rates and rectangles out of range, null outputs.
TEST_F(DigitizerTest, RefusesCallsOutOfOrderAndValuesOutOfRange)
{
    ComponentInstance digitizer = openDigitizer('XHD2');
    ASSERT_NE(nullptr, digitizer);
    // Everything up to the first VDSetInput is made on a freshly opened instance, with neither an
    // input nor compression, and must answer badCallOrderErr.
    Rect rect{};
    EXPECT_EQ(badCallOrderErr, VDGetActiveSrcRect(digitizer, 0, &rect));
    UInt8 queued = 0, similarity = 0;
    Ptr data = nullptr;
    long size = 0;
    TimeRecord at{};
    EXPECT_EQ(badCallOrderErr, VDCompressDone(digitizer, &queued, &data, &size, &similarity, &at));
    EXPECT_EQ(badCallOrderErr, VDReleaseCompressBuffer(digitizer, data));
    TimeCodeDef definition{};
    TimeCodeTime timecode{};
    EXPECT_EQ(badCallOrderErr, VDGetTimeCode(digitizer, &at, &definition, &timecode));
    Rect bounds{0, 0, 1080, 1920};
    EXPECT_EQ(badCallOrderErr, VDSetCompression(digitizer, '2vuy', 24, &bounds, codecNormalQuality, 0, 0));
    EXPECT_EQ(badCallOrderErr, VDCompressOneFrameAsync(digitizer));

    // Input 2 is 1080i 59.94 8-bit; the sizes, rates and codec answers below all follow from it.
    // Compression stays off for the whole test.
    withTimeRunning([&] { ASSERT_EQ(noErr, VDSetInput(digitizer, 2)); });
    ASSERT_EQ(noErr, VDGetActiveSrcRect(digitizer, 0, &rect));
    EXPECT_EQ((Rect{0, 0, 1080, 1920}), rect);
    // The digitizer rectangle has to cover the whole picture. One that covers less is refused,
    // while a larger one is accepted and cut to the picture, so -10, -10, 1200, 2000 reads back as
    // 0, 0, 1080, 1920.
    Rect smaller{0, 0, 540, 960};
    EXPECT_EQ(qtParamErr, callSelector(digitizer, kVDSetDigitizerRectSelect, &smaller));
    Rect larger{-10, -10, 1200, 2000};
    EXPECT_EQ(noErr, callSelector(digitizer, kVDSetDigitizerRectSelect, &larger));
    ASSERT_EQ(noErr, VDGetDigitizerRect(digitizer, &rect));
    EXPECT_EQ((Rect{0, 0, 1080, 1920}), rect);

    // Frame rates: above the input's own is refused; 0 is the input's own.
    EXPECT_EQ(qtParamErr, callSelector(digitizer, kVDSetFrameRateSelect, Fixed(30 << 16)));
    // Rates are 16.16 fixed point: 30 << 16 is 30.0, just above the input's 29.97, and -1 is the
    // negative number closest to zero.
    EXPECT_EQ(qtParamErr, callSelector(digitizer, kVDSetFrameRateSelect, Fixed(-1)));
    // Sets a lower rate first so that the 0 after it has something to undo. The data rate read
    // below is then the input's own again and not that of 15 frames.
    ASSERT_EQ(noErr, callSelector(digitizer, kVDSetFrameRateSelect, Fixed(15 << 16)));
    ASSERT_EQ(noErr, callSelector(digitizer, kVDSetFrameRateSelect, Fixed(0)));
    long msPerFrame = -1, bytesPerSecond = 0;
    Fixed framesPerSecond = 0;
    ASSERT_EQ(noErr, callSelector(digitizer, kVDGetDataRateSelect, &msPerFrame, &framesPerSecond, &bytesPerSecond));
    EXPECT_EQ(0, msPerFrame);
    // In 16.16 fixed point 0x1D is 29 and 0xF851 / 65536 is about 0.97, giving 29.97 frames a
    // second.
    EXPECT_EQ(Fixed(0x001DF851), framesPerSecond);
    // Bytes are counted with the rate rounded to whole frames: 30 frames of 1920 * 1080 * 2 bytes
    // make 124416000, slightly more than 29.97 frames would.
    EXPECT_EQ(30L * 1920 * 1080 * 2, bytesPerSecond);
    TimeScale scale = 0;
    ASSERT_EQ(noErr, VDGetPreferredTimeScale(digitizer, &scale));
    // Units per second, at 100 units a frame: 2997 / 100 is 29.97.
    EXPECT_EQ(2997, scale);

    // Initial values differ from the answers checked below, so a call that returned noErr without
    // writing spatial and time would be noticed.
    CodecQ spatial = 0, temporal = 1;
    unsigned long time = 1;
    // The input set above is an 8-bit one, so the 10-bit type is refused although this
    // registration also has 10-bit inputs. The same call with '2vuy' succeeds.
    EXPECT_EQ(noCodecErr,
        callSelector(digitizer, kVDGetCompressionTimeSelect, OSType('v210'), 24, &rect, &spatial, &temporal, &time));
    ASSERT_EQ(noErr,
        callSelector(digitizer, kVDGetCompressionTimeSelect, OSType('2vuy'), 24, &rect, &spatial, &temporal, &time));
    EXPECT_EQ(CodecQ(codecLosslessQuality), spatial);
    EXPECT_EQ(0u, time);
    // The two null arguments have different errors: a missing time base is a bad value,
    // qtParamErr, and a missing place for an answer is paramErr.
    EXPECT_EQ(qtParamErr, callSelector(digitizer, kVDSetTimeBaseSelect, nullptr));
    EXPECT_EQ(paramErr, callSelector(digitizer, kVDGetInputSelect, nullptr));
}

// CanDo answers exactly for the selectors with a routine; the others (grabs, key colours, buffers, gamma...)
// answer badComponentSelector.
TEST_F(DigitizerTest, AnswersOnlyTheCallsItHas)
{
    ComponentInstance digitizer = openDigitizer('XHD1');
    ASSERT_NE(nullptr, digitizer);
    EXPECT_EQ(0x20001, GetComponentVersion(digitizer));
    struct SelectorCase {
        SInt16 selector;
        bool has;
    };
    // Mixes the Component Manager's own selectors, which are negative, with the digitizer's, both
    // with and without a routine.
    const SelectorCase cases[] = {{kComponentOpenSelect, true}, {kComponentCanDoSelect, true},
        {kComponentRegisterSelect, false}, {kComponentTargetSelect, false}, {kVDGetMaxSrcRectSelect, true},
        {0x06, false}, {0x09, false}, {0x18, false}, {kVDGetVideoDefaultsSelect, true}, {0x43, false},
        {kVDGetTimeCodeSelect, true}, {kVDSelectUniqueIDsSelect, true}, {0x62, false}, {0x1000, false}};
    for (const SelectorCase& c : cases) {
        EXPECT_EQ(c.has ? 1 : 0, CallComponentCanDo(digitizer, c.selector)) << c.selector;
        // Only selectors without a routine are called, since the others would need real arguments.
        // The negative ones are left out because they belong to the Component Manager and not to
        // the digitizer's calls.
        if (!c.has && c.selector >= 0) {
            EXPECT_EQ(badComponentSelector, callSelector(digitizer, c.selector)) << c.selector;
        }
    }
    // Having a routine does not mean offering the feature: CanDo answers 1 for
    // kVDSelectUniqueIDsSelect above, yet calling it gives digiUnimpErr.
    for (SInt16 selector : {kVDSetPLLFilterTypeSelect, kVDSetDataRateSelect, kVDGetPreferredImageDimensionsSelect,
             kVDGetUniqueIDsSelect, kVDSelectUniqueIDsSelect})
        EXPECT_EQ(digiUnimpErr, callSelector(digitizer, selector, 0L, 0L)) << selector;
    // Filled with ones so that the empty rectangle expected below has to be written by the call.
    Rect vblank{1, 1, 1, 1};
    EXPECT_EQ(noErr, callSelector(digitizer, kVDGetVBlankRectSelect, 0, &vblank));
    EXPECT_EQ((Rect{0, 0, 0, 0}), vblank);
}

// Each row of the digitizer's table is answered by its own routine: called in turn on one instance, each call
// answers, writes or leaves for a later row what its routine alone does. Capturing's rows are called again on
// frames in the capture tests.
TEST_F(DigitizerTest, EachRowIsAnsweredByItsRoutine)
{
    ComponentInstance d = openDigitizer('XHD2');
    ASSERT_NE(nullptr, d);
    const auto none = [d](SInt16 s) { return callSelector(d, s); };
    // A call that sets the box, made with machine time running.
    const auto running = [this](auto call) {
        return [this, call](SInt16 s) {
            ComponentResult result = noErr;
            withTimeRunning([&] { result = call(s); });
            return result;
        };
    };
    auto description = reinterpret_cast<ImageDescriptionHandle>(NewHandle(0));
    // These variables hold what the rows write, and the lambdas refer to them, so they must
    // outlive the whole table. Where a row checks an answer of zero, its variable starts as
    // something else.
    Rect active{1, 1, 1, 1}, max{}, digitizerRect{}, vblank{1, 1, 1, 1}, global{0, 0, 100, 200}, through{};
    Rect larger{-10, -10, 1200, 2000};
    short input = -1, format = -1, inputs = -1, pll = -1;
    Str255 name{}, deviceName{};
    UInt32 deviceFlags = 0;
    DigitizerInfo info{};
    long inputFlags = -1, outputFlags = -1;
    // Four different values, because the getter rows all read into the same variable: a getter
    // answering for another control would return the wrong one of them.
    unsigned short brightness = 0x1111, contrast = 0x2222, hue = 0x3333, saturation = 0x4444, read = 0;
    unsigned short defaults[7] = {};
    PixMapHandle destination = nullptr;
    UInt8 queued = 0, similarity = 0;
    TimeRecord at{};
    TimeCodeDef definition{};
    TimeCodeTime timecode{};
    Rect bounds{0, 0, 1080, 1920};
    auto list = reinterpret_cast<VDCompressionListHandle>(NewHandle(0));
    long msPerFrame = -1, bytesPerSecond = 0;
    Fixed framesPerSecond = 0;
    TimeScale scale = 0;
    CodecQ spatial = 0, temporal = 1;
    unsigned long compressTime = 1;
    long dimensions[2] = {};
    // The order of the rows is part of the test. GetActiveSrcRect is refused, then answers once
    // SetInput has run; the rectangle given to SetPlayThruGlobalRect comes back from
    // GetPlayThruDestination; and SetFrameRate with 15 makes GetDataRate answer 15 * 1920 * 1080 *
    // 2, or 62208000 bytes. A new row has to fit the state left by those before it.
    QuickTimeTesting::expectRowsAnsweredByTheirRoutines({
        {"Version", kComponentVersionSelect, none, 0x20001},
        {"CanDo", kComponentCanDoSelect, [&](SInt16 s) { return callSelector(d, s, kVDGetTimeCodeSelect); }, 1},
        {"GetActiveSrcRect before an input", kVDGetActiveSrcRectSelect,
         [&](SInt16 s) { return callSelector(d, s, 0, &active); }, badCallOrderErr},
        {"SetInput", kVDSetInputSelect, running([&](SInt16 s) { return callSelector(d, s, 2); }), noErr},
        {"GetInput", kVDGetInputSelect, [&](SInt16 s) { return callSelector(d, s, &input); }, noErr,
         [&] { EXPECT_EQ(2, input); }},
        {"GetMaxSrcRect of an input it has not", kVDGetMaxSrcRectSelect,
         [&](SInt16 s) { return callSelector(d, s, 16, &max); }, qtParamErr},
        {"GetMaxSrcRect", kVDGetMaxSrcRectSelect, [&](SInt16 s) { return callSelector(d, s, 2, &max); }, noErr,
         [&] { EXPECT_EQ((Rect{0, 0, 1080, 1920}), max); }},
        {"GetActiveSrcRect", kVDGetActiveSrcRectSelect, [&](SInt16 s) { return callSelector(d, s, 16, &active); },
         noErr, [&] { EXPECT_EQ((Rect{0, 0, 1080, 1920}), active); }},
        {"SetDigitizerRect", kVDSetDigitizerRectSelect, [&](SInt16 s) { return callSelector(d, s, &larger); },
         noErr},
        {"GetDigitizerRect", kVDGetDigitizerRectSelect,
         [&](SInt16 s) { return callSelector(d, s, &digitizerRect); }, noErr,
         [&] { EXPECT_EQ((Rect{0, 0, 1080, 1920}), digitizerRect); }},
        {"GetVBlankRect", kVDGetVBlankRectSelect, [&](SInt16 s) { return callSelector(d, s, 0, &vblank); }, noErr,
         [&] { EXPECT_EQ((Rect{0, 0, 0, 0}), vblank); }},
        {"GetImageDescription", kVDGetImageDescriptionSelect,
         [&](SInt16 s) { return callSelector(d, s, description); }, noErr,
         [&] { EXPECT_EQ(1080, (**description).height); }},
        {"GetInputFormat", kVDGetInputFormatSelect, [&](SInt16 s) { return callSelector(d, s, 2, &format); },
         noErr, [&] { EXPECT_EQ(yuvComponentIn, format); }},
        {"GetNumberOfInputs", kVDGetNumberOfInputsSelect, [&](SInt16 s) { return callSelector(d, s, &inputs); },
         noErr, [&] { EXPECT_EQ(15, inputs); }},
        {"GetInputName", kVDGetInputNameSelect, [&](SInt16 s) { return callSelector(d, s, 2L, name); }, noErr,
         [&] { EXPECT_EQ("Velnor HL40 - 1080i 59.94 YUV 8-bit", text(name)); }},
        {"GetDeviceNameAndFlags", kVDGetDeviceNameAndFlagsSelect,
         [&](SInt16 s) { return callSelector(d, s, deviceName, &deviceFlags); }, noErr,
         [&] { EXPECT_EQ("Velnor HL40 HDTV 1080", text(deviceName)); }},
        {"GetDigitizerInfo", kVDGetDigitizerInfoSelect, [&](SInt16 s) { return callSelector(d, s, &info); }, noErr,
         [&] { EXPECT_EQ(1080, info.maxDestHeight); }},
        {"GetCurrentFlags", kVDGetCurrentFlagsSelect,
         [&](SInt16 s) { return callSelector(d, s, &inputFlags, &outputFlags); }, noErr,
         [&] { EXPECT_EQ(0x7A6023B8, outputFlags); }},
        {"SetBrightness", kVDSetBrightnessSelect,
         running([&](SInt16 s) { return callSelector(d, s, &brightness); }), noErr},
        {"SetContrast", kVDSetContrastSelect, running([&](SInt16 s) { return callSelector(d, s, &contrast); }),
         noErr},
        {"SetHue", kVDSetHueSelect, running([&](SInt16 s) { return callSelector(d, s, &hue); }), noErr},
        {"SetSaturation", kVDSetSaturationSelect,
         running([&](SInt16 s) { return callSelector(d, s, &saturation); }), noErr},
        {"GetBrightness", kVDGetBrightnessSelect, [&](SInt16 s) { return callSelector(d, s, &read); }, noErr,
         [&] { EXPECT_EQ(0x1111, read); }},
        {"GetContrast", kVDGetContrastSelect, [&](SInt16 s) { return callSelector(d, s, &read); }, noErr,
         [&] { EXPECT_EQ(0x2222, read); }},
        {"GetHue", kVDGetHueSelect, [&](SInt16 s) { return callSelector(d, s, &read); }, noErr,
         [&] { EXPECT_EQ(0x3333, read); }},
        {"GetSaturation", kVDGetSaturationSelect, [&](SInt16 s) { return callSelector(d, s, &read); }, noErr,
         [&] { EXPECT_EQ(0x4444, read); }},
        {"SetSharpness", kVDSetSharpnessSelect, [&](SInt16 s) { return callSelector(d, s, &read); }, digiUnimpErr},
        {"GetSharpness", kVDGetSharpnessSelect, [&](SInt16 s) { return callSelector(d, s, &read); }, digiUnimpErr},
        {"SetBlackLevelValue", kVDSetBlackLevelValueSelect, [&](SInt16 s) { return callSelector(d, s, &read); },
         digiUnimpErr},
        {"GetBlackLevelValue", kVDGetBlackLevelValueSelect, [&](SInt16 s) { return callSelector(d, s, &read); },
         digiUnimpErr},
        {"SetWhiteLevelValue", kVDSetWhiteLevelValueSelect, [&](SInt16 s) { return callSelector(d, s, &read); },
         digiUnimpErr},
        {"GetWhiteLevelValue", kVDGetWhiteLevelValueSelect, [&](SInt16 s) { return callSelector(d, s, &read); },
         digiUnimpErr},
        {"GetVideoDefaults", kVDGetVideoDefaultsSelect,
         [&](SInt16 s) {
             // All seven places are handed over, but black alone is enough to tell this routine
             // from its neighbours; PictureControlsReachTheDriver looks at the others.
             return callSelector(d, s, &defaults[0], &defaults[1], &defaults[2], &defaults[3], &defaults[4],
                                 &defaults[5], &defaults[6]);
         },
         noErr, [&] { EXPECT_EQ(0x7FFF, defaults[0]); }},
        {"SetPLLFilterType", kVDSetPLLFilterTypeSelect, [&](SInt16 s) { return callSelector(d, s, 0); },
         digiUnimpErr},
        {"GetPLLFilterType", kVDGetPLLFilterTypeSelect, [&](SInt16 s) { return callSelector(d, s, &pll); }, noErr,
         [&] { EXPECT_EQ(0, pll); }},
        {"SetPlayThruGlobalRect", kVDSetPlayThruGlobalRectSelect,
         [&](SInt16 s) { return callSelector(d, s, nullptr, &global); }, noErr},
        {"GetPlayThruDestination", kVDGetPlayThruDestinationSelect,
         [&](SInt16 s) { return callSelector(d, s, &destination, &through, nullptr, nullptr); }, noErr,
         [&] { EXPECT_EQ(global, through); }},
        {"SetPlayThruDestination without a destination", kVDSetPlayThruDestinationSelect,
         [&](SInt16 s) { return callSelector(d, s, nullptr, &global, nullptr, nullptr); }, paramErr},
        {"SetPlayThruOnOff", kVDSetPlayThruOnOffSelect, [&](SInt16 s) { return callSelector(d, s, 0); }, noErr},
        {"PreflightDestination", kVDPreflightDestinationSelect,
         [&](SInt16 s) { return callSelector(d, s, &global, nullptr, nullptr, nullptr); }, noErr},
        {"PreflightGlobalRect", kVDPreflightGlobalRectSelect,
         [&](SInt16 s) { return callSelector(d, s, nullptr, &global); }, noErr},
        {"SetInputStandard", kVDSetInputStandardSelect, [&](SInt16 s) { return callSelector(d, s, 0); }, noErr},
        {"SetCompression before compression is on", kVDSetCompressionSelect,
         [&](SInt16 s) { return callSelector(d, s, OSType('2vuy'), 24, &bounds, codecNormalQuality, 0, 0); },
         badCallOrderErr},
        {"CompressOneFrameAsync before compression is on", kVDCompressOneFrameAsyncSelect, none, badCallOrderErr},
        {"CompressDone without its outputs", kVDCompressDoneSelect,
         [&](SInt16 s) { return callSelector(d, s, nullptr, nullptr, nullptr, nullptr, nullptr); }, paramErr},
        {"CompressDone before compression is on", kVDCompressDoneSelect,
         [&](SInt16 s) {
             // Local to the row because the call is refused and no later row needs a buffer or
             // size.
             Ptr data = nullptr;
             long size = 0;
             return callSelector(d, s, &queued, &data, &size, &similarity, &at);
         },
         badCallOrderErr},
        {"ReleaseCompressBuffer before compression is on", kVDReleaseCompressBufferSelect,
         [&](SInt16 s) { return callSelector(d, s, nullptr); }, badCallOrderErr},
        {"ResetCompressSequence", kVDResetCompressSequenceSelect, none, noErr},
        {"SetCompressionOnOff, already off", kVDSetCompressionOnOffSelect,
         [&](SInt16 s) { return callSelector(d, s, 0); }, noErr},
        {"GetCompressionTypes", kVDGetCompressionTypesSelect, [&](SInt16 s) { return callSelector(d, s, list); },
         noErr, [&] { EXPECT_EQ(Size(2 * sizeof(VDCompressionList)), GetHandleSize(reinterpret_cast<Handle>(list))); }},
        {"SetTimeBase without one", kVDSetTimeBaseSelect, [&](SInt16 s) { return callSelector(d, s, nullptr); },
         qtParamErr},
        {"SetFrameRate", kVDSetFrameRateSelect, [&](SInt16 s) { return callSelector(d, s, Fixed(15 << 16)); },
         noErr},
        {"GetDataRate", kVDGetDataRateSelect,
         [&](SInt16 s) { return callSelector(d, s, &msPerFrame, &framesPerSecond, &bytesPerSecond); }, noErr,
         [&] { EXPECT_EQ(15L * 1920 * 1080 * 2, bytesPerSecond); }},
        {"GetPreferredTimeScale", kVDGetPreferredTimeScaleSelect,
         [&](SInt16 s) { return callSelector(d, s, &scale); }, noErr, [&] { EXPECT_EQ(2997, scale); }},
        {"SetDataRate", kVDSetDataRateSelect, [&](SInt16 s) { return callSelector(d, s, 0L); }, digiUnimpErr},
        {"GetTimeCode before compression is on", kVDGetTimeCodeSelect,
         [&](SInt16 s) { return callSelector(d, s, &at, &definition, &timecode); }, badCallOrderErr},
        {"GetCompressionTime", kVDGetCompressionTimeSelect,
         [&](SInt16 s) {
             return callSelector(d, s, OSType('2vuy'), 24, &bounds, &spatial, &temporal, &compressTime);
         },
         noErr, [&] { EXPECT_EQ(CodecQ(codecLosslessQuality), spatial); }},
        {"GetPreferredImageDimensions", kVDGetPreferredImageDimensionsSelect,
         [&](SInt16 s) { return callSelector(d, s, &dimensions[0], &dimensions[1]); }, digiUnimpErr},
        {"SetDestinationPort", kVDSetDestinationPortSelect, [&](SInt16 s) { return callSelector(d, s, nullptr); },
         noErr},
        {"CaptureStateChanging", kVDCaptureStateChangingSelect, [&](SInt16 s) { return callSelector(d, s, 0); },
         noErr},
        {"GetUniqueIDs", kVDGetUniqueIDsSelect, [&](SInt16 s) { return callSelector(d, s, nullptr, nullptr); },
         digiUnimpErr},
        {"SelectUniqueIDs", kVDSelectUniqueIDsSelect,
         [&](SInt16 s) { return callSelector(d, s, nullptr, nullptr); }, digiUnimpErr},
    });
    // Disposed only after the table has run, as its rows fill both handles and look into them.
    DisposeHandle(reinterpret_cast<Handle>(description));
    DisposeHandle(reinterpret_cast<Handle>(list));
}

// One attempt at setting the play-through destination. Either rect or a matrix is passed, never
// both, as useRect decides.
struct PlayThruCase {
    const char* name;
    // Whether the pixel map is passed at all; false passes null in its place.
    bool destination;
    Rect rect;
    bool useRect;
    Fixed scale;  // of the matrix when there is no rectangle; 0: a perspective matrix
    ComponentResult expected;
};

// Where the preview goes: a destination and a rectangle (or a matrix of the digitizer rectangle) at least 10
// pixels each way; 10-bit inputs have none.
TEST_F(DigitizerTest, PlayThroughDestinationRules)
{
    ComponentInstance digitizer = openDigitizer('XSD1');
    ASSERT_NE(nullptr, digitizer);
    withTimeRunning([&] { ASSERT_EQ(noErr, VDSetInput(digitizer, 0)); });
    // Half of the 486 by 720 NTSC picture each way, so the half-size matrix below lands exactly on
    // this rectangle.
    Rect bounds{0, 0, 243, 360};
    GWorldPtr world = nullptr;
    ASSERT_EQ(noErr, QTNewGWorld(&world, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0));
    // Belongs to the graphics world and goes away with it, so it is not disposed separately.
    PixMapHandle pixels = GetGWorldPixMap(world);
    // The two accepted cases come first and both give 243 by 360; the refused ones follow, so that
    // the reading after the loop also shows they changed nothing. In the 10-pixel case the width
    // of 100 is enough and the height of 8 alone causes the refusal.
    const PlayThruCase cases[] = {
        {"a rectangle", true, {0, 0, 243, 360}, true, 0, noErr},
        {"half a matrix", true, {}, false, fixed1 / 2, noErr},
        {"no destination", false, {0, 0, 243, 360}, true, 0, paramErr},
        {"an empty rectangle", true, {10, 10, 10, 10}, true, 0, paramErr},
        {"smaller than 10 pixels", true, {0, 0, 8, 100}, true, 0, paramErr},
        {"a perspective matrix", true, {}, false, 0, matrixErr},
    };
    for (const PlayThruCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, since scaling or the perspective term would otherwise carry
        // over. The rectangle cases have scale 0 and so build a perspective matrix too, but it is
        // not passed.
        MatrixRecord matrix{};
        SetIdentityMatrix(&matrix);
        if (c.scale)
            ScaleMatrix(&matrix, c.scale, c.scale, 0, 0);
        else
            matrix.matrix[0][2] = fixed1;
        EXPECT_EQ(c.expected, callSelector(digitizer, kVDSetPlayThruDestinationSelect, c.destination ? pixels : nullptr,
                                           c.useRect ? &c.rect : nullptr, c.useRect ? nullptr : &matrix, nullptr));
    }
    PixMapHandle dest = nullptr;
    Rect rect{};
    MatrixRecord matrix{};
    RgnHandle mask = nullptr;
    // Reads back what the last accepted case, the half-size matrix, left behind: the digitizer
    // rectangle of 486 by 720 scaled by one half, as a rectangle.
    ASSERT_EQ(noErr, callSelector(digitizer, kVDGetPlayThruDestinationSelect, &dest, &rect, &matrix, &mask));
    EXPECT_EQ(pixels, dest);
    EXPECT_EQ((Rect{0, 0, 243, 360}), rect);
    // Input 1 is the 10-bit NTSC one. The destination and rectangle used next were accepted on
    // input 0, so the paramErr can only be due to the input.
    withTimeRunning([&] { ASSERT_EQ(noErr, VDSetInput(digitizer, 1)); });
    const Rect whole{0, 0, 243, 360};
    EXPECT_EQ(paramErr, callSelector(digitizer, kVDSetPlayThruDestinationSelect, pixels, &whole, nullptr, nullptr));
    // Comes last because the digitizer was given this world's pixel map and the calls above still
    // pass it.
    DisposeGWorld(world);
}

}  // namespace
