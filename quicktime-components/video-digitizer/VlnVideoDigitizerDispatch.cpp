// The component's entry point and its routines, one per video digitizer call it answers, found through its selector
// table. Any other selector is badComponentSelector.
#include "VlnVideoDigitizer.h"

#include <VlnComponentDispatch.h>

using Storage = VlnVideoDigitizer*;

extern "C" {
// Receives the Component Manager's calls for the video digitizer and routes each one by its
// selector to a routine in a constant table. Open checks the system and the instance count before
// creating the VlnVideoDigitizer that later calls get as their storage; Close deletes it. Most
// routines in between hold no state: they check pointers where needed and hand the call to the
// instance's engine, device or picture controls, returning that result. A few calls have a fixed
// answer, either success with nothing to do or digiUnimpErr.
__attribute__((visibility("default"))) extern const unsigned char com_velnor_kdt_VideoDigitizerVersionString[]
    = "@(#)PROGRAM:com.velnor.kdt.VideoDigitizer  PROJECT:VideoDigitizer-1.0.0.00\n";
// A const at namespace scope is local to its source file in C++ unless it is declared extern;
// without that word the symbol would not be exported.
__attribute__((visibility("default"))) extern const double com_velnor_kdt_VideoDigitizerVersionNumber = 1.0;
}

namespace {

// Component versions hold the interface level in the high 16 bits and the revision in the low 16:
// here 2 and 1.
constexpr ComponentResult kVersion = 0x20001;
// Has the same value as kAlreadyOpen, so a caller cannot tell from the code which of the two
// checks refused the open.
constexpr OSErr kTooOld = -1;
constexpr OSErr kAlreadyOpen = -1;
// Gestalt's 'sysv' answer is binary-coded decimal: 0x1050 reads as 10.5.0.
constexpr SInt32 kLeopard = 0x1050;

// Declared ahead because the table needs its address while its body needs the table.
ComponentResult VlnVideoDigitizerCanDo(Storage, short selector);

ComponentResult VlnVideoDigitizerVersion(Storage)
{
    return kVersion;
}

// Deleting the instance also tears down the engine, device and controls it owns. A null storage is
// accepted, since delete does nothing with it.
ComponentResult VlnVideoDigitizerClose(Storage storage, ComponentInstance)
{
    delete storage;
    return noErr;
}

// The storage argument goes unused because the instance does not exist yet. Construction comes
// last, so a refusal by either check happens before the device finder or the driver is touched.
ComponentResult VlnVideoDigitizerOpen(Storage, ComponentInstance self)
{
    SInt32 version = 0;
    // A failed query counts as too old. For example, 0x1049 is refused and 0x1050 passes.
    if (Gestalt('sysv', &version) != noErr || version < kLeopard)
        return kTooOld;
    // The instance being opened is already in the count, so the first one sees 1 and a second sees
    // 2.
    if (CountComponentInstances(GetComponentFromInstance(self)) > 1)
        return kAlreadyOpen;
    return VlnOpenInstance<VlnVideoDigitizer>(self);
}

// The input number goes on as given; only the pointer is checked here, and the device's result is
// the answer.
ComponentResult VlnVideoDigitizerGetMaxSrcRect(Storage s, short inputStd, Rect* maxSrcRect)
{
    if (!maxSrcRect)
        return paramErr;
    return s->device().getMaxSrcRect(inputStd, maxSrcRect);
}

// The active source is the digitizer rectangle currently set, whichever standard the caller names.
// An empty rectangle is reported as a call made too early, so a digitizer rectangle has to be in
// place first.
ComponentResult VlnVideoDigitizerGetActiveSrcRect(Storage s, short, Rect* activeSrcRect)
{
    if (!activeSrcRect)
        return paramErr;
    if (EmptyRect(&s->engine().digitizerRect()))
        return badCallOrderErr;
    *activeSrcRect = s->engine().digitizerRect();
    return noErr;
}

// Passes the pointer on unchecked, unlike the getter, which writes through it here and so tests it
// first.
ComponentResult VlnVideoDigitizerSetDigitizerRect(Storage s, Rect* digitizerRect)
{
    return s->engine().setDigitizerRect(digitizerRect);
}

// Returns the rectangle even when it is empty, where GetActiveSrcRect would answer
// badCallOrderErr.
ComponentResult VlnVideoDigitizerGetDigitizerRect(Storage s, Rect* digitizerRect)
{
    if (!digitizerRect)
        return paramErr;
    *digitizerRect = s->engine().digitizerRect();
    return noErr;
}

// Reports an empty blanking rectangle for any standard. A null pointer is tolerated and still
// gives noErr.
ComponentResult VlnVideoDigitizerGetVBlankRect(Storage, short, Rect* vBlankRect)
{
    if (vBlankRect)
        *vBlankRect = Rect{};
    return noErr;
}

ComponentResult VlnVideoDigitizerGetPlayThruDestination(
    Storage s, PixMapHandle* dest, Rect* destRect, MatrixRecord* m, RgnHandle* mask)
{
    return s->engine().getPlayThruDestination(dest, destRect, m, mask);
}

// The set calls receive a pointer to the value, not the value, so it is tested before being read.
// The caller's variable is left unchanged.
ComponentResult setControl(Storage s, UInt32 control, const unsigned short* value)
{
    return value ? s->procAmp().set(control, *value) : OSErr(paramErr);
}

// Counterpart of setControl: the controls write straight into the caller's variable, and null is
// refused before they are asked.
ComponentResult getControl(Storage s, UInt32 control, unsigned short* value)
{
    return value ? s->procAmp().get(control, value) : OSErr(paramErr);
}

// The seven set and get pairs from here on differ only in the control they name. A new control
// needs its pair here and a row for each in kDigitizerRows.
ComponentResult VlnVideoDigitizerSetBrightness(Storage s, unsigned short* v) { return setControl(s, kVideoInputProcAmpBrightness, v); }
ComponentResult VlnVideoDigitizerGetBrightness(Storage s, unsigned short* v) { return getControl(s, kVideoInputProcAmpBrightness, v); }
ComponentResult VlnVideoDigitizerSetContrast(Storage s, unsigned short* v) { return setControl(s, kVideoInputProcAmpContrast, v); }
ComponentResult VlnVideoDigitizerGetContrast(Storage s, unsigned short* v) { return getControl(s, kVideoInputProcAmpContrast, v); }
ComponentResult VlnVideoDigitizerSetHue(Storage s, unsigned short* v) { return setControl(s, kVideoInputProcAmpHue, v); }
ComponentResult VlnVideoDigitizerGetHue(Storage s, unsigned short* v) { return getControl(s, kVideoInputProcAmpHue, v); }
ComponentResult VlnVideoDigitizerSetSharpness(Storage s, unsigned short* v) { return setControl(s, kVideoInputProcAmpSharpness, v); }
ComponentResult VlnVideoDigitizerGetSharpness(Storage s, unsigned short* v) { return getControl(s, kVideoInputProcAmpSharpness, v); }
ComponentResult VlnVideoDigitizerSetSaturation(Storage s, unsigned short* v) { return setControl(s, kVideoInputProcAmpSaturation, v); }
ComponentResult VlnVideoDigitizerGetSaturation(Storage s, unsigned short* v) { return getControl(s, kVideoInputProcAmpSaturation, v); }
ComponentResult VlnVideoDigitizerSetBlackLevelValue(Storage s, unsigned short* v) { return setControl(s, kVideoInputProcAmpBlackLevel, v); }
ComponentResult VlnVideoDigitizerGetBlackLevelValue(Storage s, unsigned short* v) { return getControl(s, kVideoInputProcAmpBlackLevel, v); }
ComponentResult VlnVideoDigitizerSetWhiteLevelValue(Storage s, unsigned short* v) { return setControl(s, kVideoInputProcAmpWhiteLevel, v); }
ComponentResult VlnVideoDigitizerGetWhiteLevelValue(Storage s, unsigned short* v) { return getControl(s, kVideoInputProcAmpWhiteLevel, v); }

// Answered by the instance itself, which also remembers the flags it reports. GetCurrentFlags
// reads those remembered values later.
ComponentResult VlnVideoDigitizerGetDigitizerInfo(Storage s, DigitizerInfo* info)
{
    return s->getDigitizerInfo(info);
}

// Both flag words are zero until GetDigitizerInfo has succeeded on this instance. After that the
// input flags lose their top bit while the signal is lost: 0x80001780 becomes 0x00001780. Either
// pointer may be null.
ComponentResult VlnVideoDigitizerGetCurrentFlags(Storage s, long* inputCurrentFlag, long* outputCurrentFlag)
{
    return s->getCurrentFlags(inputCurrentFlag, outputCurrentFlag);
}

// Still has a row in the table, so the caller gets digiUnimpErr and not badComponentSelector.
ComponentResult VlnVideoDigitizerSetPLLFilterType(Storage, short)
{
    return digiUnimpErr;
}

// The type is fixed at 0, as the matching set call is not implemented.
ComponentResult VlnVideoDigitizerGetPLLFilterType(Storage, short* pllType)
{
    if (!pllType)
        return paramErr;
    *pllType = 0;
    return noErr;
}

ComponentResult VlnVideoDigitizerSetPlayThruDestination(
    Storage s, PixMapHandle dest, Rect* destRect, MatrixRecord* m, RgnHandle mask)
{
    return s->engine().setPlayThruDestination(dest, destRect, m, mask);
}

ComponentResult VlnVideoDigitizerSetPlayThruOnOff(Storage s, short state)
{
    return s->engine().setPlayThruOnOff(state);
}

// The digitizer draws anywhere it is asked to: nothing to adjust.
ComponentResult VlnVideoDigitizerPreflightDestination(Storage, Rect*, PixMap**, Rect*, MatrixRecord*)
{
    return noErr;
}

// Succeeds without touching the rectangle, for the same reason as the destination preflight above.
ComponentResult VlnVideoDigitizerPreflightGlobalRect(Storage, CGrafPtr, Rect*)
{
    return noErr;
}

ComponentResult VlnVideoDigitizerSetPlayThruGlobalRect(Storage s, CGrafPtr theWindow, Rect* globalRect)
{
    return s->engine().setPlayThruGlobalRect(theWindow, globalRect);
}

// One null pointer refuses the whole call before the controls are asked, so no default is written
// in that case.
ComponentResult VlnVideoDigitizerGetVideoDefaults(Storage s, unsigned short* blackLevel, unsigned short* whiteLevel,
    unsigned short* brightness, unsigned short* hue, unsigned short* saturation, unsigned short* contrast,
    unsigned short* sharpness)
{
    if (!blackLevel || !whiteLevel || !brightness || !hue || !saturation || !contrast || !sharpness)
        return paramErr;
    return s->procAmp().getDefaults(blackLevel, whiteLevel, brightness, hue, saturation, contrast, sharpness);
}

// QuickTime expects the number of the last input, counted from 0, and not how many there are: 34
// modes are reported as 33.
ComponentResult VlnVideoDigitizerGetNumberOfInputs(Storage s, short* inputs)
{
    if (!inputs)
        return paramErr;
    *inputs = static_cast<short>(s->device().numberOfInputModes() - 1);
    return noErr;
}

ComponentResult VlnVideoDigitizerGetInputFormat(Storage s, short input, short* format)
{
    return s->engine().getInputFormat(input, format);
}

// The input number selects a capture mode and with it the standard, which is why SetInputStandard
// has nothing left to do.
ComponentResult VlnVideoDigitizerSetInput(Storage s, short input)
{
    return s->engine().setInput(input);
}

// Reads the engine's current input, the same number that getDigitizerInfo uses to find the largest
// source rectangle.
ComponentResult VlnVideoDigitizerGetInput(Storage s, short* input)
{
    if (!input)
        return paramErr;
    *input = s->engine().getInput();
    return noErr;
}

// The input already fixes its standard.
ComponentResult VlnVideoDigitizerSetInputStandard(Storage, short)
{
    return noErr;
}

// Only the compression type and the bounds matter. The depth, both qualities and the key frame
// interval are accepted and ignored.
ComponentResult VlnVideoDigitizerSetCompression(Storage s, OSType compressType, short, Rect* bounds, CodecQ, CodecQ, long)
{
    return s->engine().setCompression(compressType, bounds);
}

// First step of the asynchronous cycle: the client asks for a frame here, polls CompressDone until
// one is ready, and gives its buffer back through ReleaseCompressBuffer.
ComponentResult VlnVideoDigitizerCompressOneFrameAsync(Storage s)
{
    return s->engine().compressOneFrameAsync();
}

// A poll: `queuedFrameCount` tells the caller whether a frame is ready, and the data pointer is to
// be used only when it is.
ComponentResult VlnVideoDigitizerCompressDone(
    Storage s, UInt8* queuedFrameCount, Ptr* theData, long* dataSize, UInt8* similarity, TimeRecord* t)
{
    return s->engine().compressDone(queuedFrameCount, theData, dataSize, similarity, t);
}

// `bufferAddr` has to be the address that CompressDone handed out for the frame.
ComponentResult VlnVideoDigitizerReleaseCompressBuffer(Storage s, Ptr bufferAddr)
{
    return s->engine().releaseCompressBuffer(bufferAddr);
}

ComponentResult VlnVideoDigitizerGetImageDescription(Storage s, ImageDescriptionHandle desc)
{
    return s->engine().getImageDescription(desc);
}

// Every frame is a key frame: there is no sequence to reset.
ComponentResult VlnVideoDigitizerResetCompressSequence(Storage)
{
    return noErr;
}

// Boolean is an integer type in this interface, so any non-zero value is turned into true.
ComponentResult VlnVideoDigitizerSetCompressionOnOff(Storage s, Boolean state)
{
    return s->engine().setCompressionOnOff(state != 0);
}

// The instance resizes the caller's handle to hold its two compression types, so pointers taken
// from the handle earlier may no longer be valid afterwards.
ComponentResult VlnVideoDigitizerGetCompressionTypes(Storage s, VDCompressionListHandle h)
{
    return s->getCompressionTypes(h);
}

ComponentResult VlnVideoDigitizerSetTimeBase(Storage s, TimeBase t)
{
    return s->engine().setTimeBase(t);
}

ComponentResult VlnVideoDigitizerSetFrameRate(Storage s, Fixed framesPerSecond)
{
    return s->engine().setFrameRate(framesPerSecond);
}

ComponentResult VlnVideoDigitizerGetDataRate(Storage s, long* milliSecPerFrame, Fixed* framesPerSecond, long* bytesPerSecond)
{
    return s->engine().getDataRate(milliSecPerFrame, framesPerSecond, bytesPerSecond);
}

ComponentResult VlnVideoDigitizerGetPreferredTimeScale(Storage s, TimeScale* preferred)
{
    return s->engine().getPreferredTimeScale(preferred);
}

// The rate follows from the uncompressed format and cannot be limited by a caller.
ComponentResult VlnVideoDigitizerSetDataRate(Storage, long)
{
    return digiUnimpErr;
}

// The interface passes the definition and the timecode as untyped pointers. The casts check
// nothing, so the caller must supply a TimeCodeDef and a TimeCodeTime, in that order.
ComponentResult VlnVideoDigitizerGetTimeCode(Storage s, TimeRecord* atTime, void* timeCodeFormat, void* timeCodeTime)
{
    return s->engine().getTimeCode(
        atTime, static_cast<TimeCodeDef*>(timeCodeFormat), static_cast<TimeCodeTime*>(timeCodeTime));
}

// The depth and the source rectangle are ignored; the engine gets only the compression type and
// the three places for its results.
ComponentResult VlnVideoDigitizerGetCompressionTime(Storage s, OSType compressionType, short, Rect*,
    CodecQ* spatialQuality, CodecQ* temporalQuality, unsigned long* compressTime)
{
    return s->engine().getCompressionTime(compressionType, spatialQuality, temporalQuality, compressTime);
}

ComponentResult VlnVideoDigitizerGetPreferredImageDimensions(Storage, long*, long*)
{
    return digiUnimpErr;
}

// The device takes the name first and the input second, the reverse of this call's order.
ComponentResult VlnVideoDigitizerGetInputName(Storage s, long videoInput, unsigned char* name)
{
    if (!name)
        return paramErr;
    return s->device().getInputName(name, videoInput);
}

ComponentResult VlnVideoDigitizerSetDestinationPort(Storage s, CGrafPtr destPort)
{
    return s->engine().setDestinationPort(destPort);
}

// Needs no check of its own: the instance refuses a null name or null flags with paramErr.
ComponentResult VlnVideoDigitizerGetDeviceNameAndFlags(Storage s, unsigned char* outName, UInt32* outNameFlags)
{
    return s->getDeviceNameAndFlags(outName, outNameFlags);
}

ComponentResult VlnVideoDigitizerCaptureStateChanging(Storage s, UInt32 inStateFlags)
{
    return s->engine().captureStateChanging(inStateFlags);
}

// Neither this call nor SelectUniqueIDs is implemented, so a client cannot pick a box by
// identifier; the instance uses the first one the finder lists.
ComponentResult VlnVideoDigitizerGetUniqueIDs(Storage, UInt64*, UInt64*)
{
    return digiUnimpErr;
}

ComponentResult VlnVideoDigitizerSelectUniqueIDs(Storage, const UInt64*, const UInt64*)
{
    return digiUnimpErr;
}

// Each row ties a selector to its routine, and a routine without a row is never reached. The
// routine's parameters have to match, in type and order, those QuickTime passes for that selector.
// The rows are built at compile time.
constexpr auto kDigitizerRows = vlnComponentRows({
    {kComponentVersionSelect, kVlnRoutine<VlnVideoDigitizerVersion>},
    {kComponentCanDoSelect, kVlnRoutine<VlnVideoDigitizerCanDo>},
    {kComponentCloseSelect, kVlnRoutine<VlnVideoDigitizerClose>},
    {kComponentOpenSelect, kVlnRoutine<VlnVideoDigitizerOpen>},
    {kVDGetMaxSrcRectSelect, kVlnRoutine<VlnVideoDigitizerGetMaxSrcRect>},
    {kVDGetActiveSrcRectSelect, kVlnRoutine<VlnVideoDigitizerGetActiveSrcRect>},
    {kVDSetDigitizerRectSelect, kVlnRoutine<VlnVideoDigitizerSetDigitizerRect>},
    {kVDGetDigitizerRectSelect, kVlnRoutine<VlnVideoDigitizerGetDigitizerRect>},
    {kVDGetVBlankRectSelect, kVlnRoutine<VlnVideoDigitizerGetVBlankRect>},
    {kVDGetPlayThruDestinationSelect, kVlnRoutine<VlnVideoDigitizerGetPlayThruDestination>},
    {kVDSetBrightnessSelect, kVlnRoutine<VlnVideoDigitizerSetBrightness>},
    {kVDGetBrightnessSelect, kVlnRoutine<VlnVideoDigitizerGetBrightness>},
    {kVDSetContrastSelect, kVlnRoutine<VlnVideoDigitizerSetContrast>},
    {kVDSetHueSelect, kVlnRoutine<VlnVideoDigitizerSetHue>},
    {kVDSetSharpnessSelect, kVlnRoutine<VlnVideoDigitizerSetSharpness>},
    {kVDSetSaturationSelect, kVlnRoutine<VlnVideoDigitizerSetSaturation>},
    {kVDGetContrastSelect, kVlnRoutine<VlnVideoDigitizerGetContrast>},
    {kVDGetHueSelect, kVlnRoutine<VlnVideoDigitizerGetHue>},
    {kVDGetSharpnessSelect, kVlnRoutine<VlnVideoDigitizerGetSharpness>},
    {kVDGetSaturationSelect, kVlnRoutine<VlnVideoDigitizerGetSaturation>},
    {kVDGetDigitizerInfoSelect, kVlnRoutine<VlnVideoDigitizerGetDigitizerInfo>},
    {kVDGetCurrentFlagsSelect, kVlnRoutine<VlnVideoDigitizerGetCurrentFlags>},
    {kVDSetPLLFilterTypeSelect, kVlnRoutine<VlnVideoDigitizerSetPLLFilterType>},
    {kVDGetPLLFilterTypeSelect, kVlnRoutine<VlnVideoDigitizerGetPLLFilterType>},
    {kVDSetPlayThruDestinationSelect, kVlnRoutine<VlnVideoDigitizerSetPlayThruDestination>},
    {kVDSetPlayThruOnOffSelect, kVlnRoutine<VlnVideoDigitizerSetPlayThruOnOff>},
    {kVDPreflightDestinationSelect, kVlnRoutine<VlnVideoDigitizerPreflightDestination>},
    {kVDPreflightGlobalRectSelect, kVlnRoutine<VlnVideoDigitizerPreflightGlobalRect>},
    {kVDSetPlayThruGlobalRectSelect, kVlnRoutine<VlnVideoDigitizerSetPlayThruGlobalRect>},
    {kVDSetBlackLevelValueSelect, kVlnRoutine<VlnVideoDigitizerSetBlackLevelValue>},
    {kVDGetBlackLevelValueSelect, kVlnRoutine<VlnVideoDigitizerGetBlackLevelValue>},
    {kVDSetWhiteLevelValueSelect, kVlnRoutine<VlnVideoDigitizerSetWhiteLevelValue>},
    {kVDGetWhiteLevelValueSelect, kVlnRoutine<VlnVideoDigitizerGetWhiteLevelValue>},
    {kVDGetVideoDefaultsSelect, kVlnRoutine<VlnVideoDigitizerGetVideoDefaults>},
    {kVDGetNumberOfInputsSelect, kVlnRoutine<VlnVideoDigitizerGetNumberOfInputs>},
    {kVDGetInputFormatSelect, kVlnRoutine<VlnVideoDigitizerGetInputFormat>},
    {kVDSetInputSelect, kVlnRoutine<VlnVideoDigitizerSetInput>},
    {kVDGetInputSelect, kVlnRoutine<VlnVideoDigitizerGetInput>},
    {kVDSetInputStandardSelect, kVlnRoutine<VlnVideoDigitizerSetInputStandard>},
    {kVDSetCompressionSelect, kVlnRoutine<VlnVideoDigitizerSetCompression>},
    {kVDCompressOneFrameAsyncSelect, kVlnRoutine<VlnVideoDigitizerCompressOneFrameAsync>},
    {kVDCompressDoneSelect, kVlnRoutine<VlnVideoDigitizerCompressDone>},
    {kVDReleaseCompressBufferSelect, kVlnRoutine<VlnVideoDigitizerReleaseCompressBuffer>},
    {kVDGetImageDescriptionSelect, kVlnRoutine<VlnVideoDigitizerGetImageDescription>},
    {kVDResetCompressSequenceSelect, kVlnRoutine<VlnVideoDigitizerResetCompressSequence>},
    {kVDSetCompressionOnOffSelect, kVlnRoutine<VlnVideoDigitizerSetCompressionOnOff>},
    {kVDGetCompressionTypesSelect, kVlnRoutine<VlnVideoDigitizerGetCompressionTypes>},
    {kVDSetTimeBaseSelect, kVlnRoutine<VlnVideoDigitizerSetTimeBase>},
    {kVDSetFrameRateSelect, kVlnRoutine<VlnVideoDigitizerSetFrameRate>},
    {kVDGetDataRateSelect, kVlnRoutine<VlnVideoDigitizerGetDataRate>},
    {kVDGetPreferredTimeScaleSelect, kVlnRoutine<VlnVideoDigitizerGetPreferredTimeScale>},
    {kVDSetDataRateSelect, kVlnRoutine<VlnVideoDigitizerSetDataRate>},
    {kVDGetTimeCodeSelect, kVlnRoutine<VlnVideoDigitizerGetTimeCode>},
    {kVDGetCompressionTimeSelect, kVlnRoutine<VlnVideoDigitizerGetCompressionTime>},
    {kVDGetPreferredImageDimensionsSelect, kVlnRoutine<VlnVideoDigitizerGetPreferredImageDimensions>},
    {kVDGetInputNameSelect, kVlnRoutine<VlnVideoDigitizerGetInputName>},
    {kVDSetDestinationPortSelect, kVlnRoutine<VlnVideoDigitizerSetDestinationPort>},
    {kVDGetDeviceNameAndFlagsSelect, kVlnRoutine<VlnVideoDigitizerGetDeviceNameAndFlags>},
    {kVDCaptureStateChangingSelect, kVlnRoutine<VlnVideoDigitizerCaptureStateChanging>},
    {kVDGetUniqueIDsSelect, kVlnRoutine<VlnVideoDigitizerGetUniqueIDs>},
    {kVDSelectUniqueIDsSelect, kVlnRoutine<VlnVideoDigitizerSelectUniqueIDs>},
});
// Pairs the rows with the fallback for selectors that have no row. Both the entry point and CanDo
// use this one object.
constexpr VlnComponentTable kDigitizerTable{kDigitizerRows, kVlnRefuse};

// Asks the same table that dispatches the calls, so adding or removing a row changes this answer
// too. No instance is needed, hence the null.
ComponentResult VlnVideoDigitizerCanDo(Storage, short selector)
{
    return kDigitizerTable.canDo(nullptr, selector);
}

}  // namespace

// C linkage keeps the exported name unmangled so that it can be found by name, while the routines
// themselves stay private to this source.
extern "C" __attribute__((visibility("default"))) ComponentResult VlnVideoDigitizerComponentDispatch(
    ComponentParameters* params, Handle storage)
{
    return kDigitizerTable.dispatch(params, storage);
}
