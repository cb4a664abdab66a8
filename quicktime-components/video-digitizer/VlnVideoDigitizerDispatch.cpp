// The component's entry point and its routines, one per video digitizer call it answers, found through two tables:
// the Component Manager's selectors -4 to -1 and the digitizer's 0 to 0x61. An empty slot is badComponentSelector.
#include "VlnVideoDigitizer.h"

#include <VlnException.h>

#include <new>

using Storage = VlnVideoDigitizer*;

extern "C" {
__attribute__((visibility("default"))) extern const unsigned char com_velnor_kdt_VideoDigitizerVersionString[]
    = "@(#)PROGRAM:com.velnor.kdt.VideoDigitizer  PROJECT:VideoDigitizer-1.0.0.00\n";
__attribute__((visibility("default"))) extern const double com_velnor_kdt_VideoDigitizerVersionNumber = 1.0;
}

namespace {

constexpr ComponentResult kVersion = 0x20001;
constexpr OSErr kTooOld = -1;
constexpr OSErr kAlreadyOpen = -1;
constexpr OSErr kNoBox = -200;
constexpr SInt32 kLeopard = 0x1050;

ComponentResult VlnVideoDigitizerCanDo(Storage, short selector);

ComponentResult VlnVideoDigitizerVersion(Storage)
{
    return kVersion;
}

ComponentResult VlnVideoDigitizerClose(Storage storage, ComponentInstance)
{
    delete storage;
    return noErr;
}

ComponentResult VlnVideoDigitizerOpen(Storage, ComponentInstance self)
{
    SInt32 version = 0;
    if (Gestalt('sysv', &version) != noErr || version < kLeopard)
        return kTooOld;
    if (CountComponentInstances(GetComponentFromInstance(self)) > 1)
        return kAlreadyOpen;
    try {
        SetComponentInstanceStorage(self, reinterpret_cast<Handle>(new VlnVideoDigitizer(self)));
        return noErr;
    } catch (long error) {
        return static_cast<ComponentResult>(error);
    } catch (const VlnException&) {
        return kNoBox;
    } catch (...) {
        return memFullErr;
    }
}

ComponentResult VlnVideoDigitizerGetMaxSrcRect(Storage s, short inputStd, Rect* maxSrcRect)
{
    if (!maxSrcRect)
        return paramErr;
    return s->device().getMaxSrcRect(inputStd, maxSrcRect);
}

ComponentResult VlnVideoDigitizerGetActiveSrcRect(Storage s, short, Rect* activeSrcRect)
{
    if (!activeSrcRect)
        return paramErr;
    if (EmptyRect(&s->engine().digitizerRect()))
        return badCallOrderErr;
    *activeSrcRect = s->engine().digitizerRect();
    return noErr;
}

ComponentResult VlnVideoDigitizerSetDigitizerRect(Storage s, Rect* digitizerRect)
{
    return s->engine().setDigitizerRect(digitizerRect);
}

ComponentResult VlnVideoDigitizerGetDigitizerRect(Storage s, Rect* digitizerRect)
{
    if (!digitizerRect)
        return paramErr;
    *digitizerRect = s->engine().digitizerRect();
    return noErr;
}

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

ComponentResult setControl(Storage s, UInt32 control, const unsigned short* value)
{
    return value ? s->procAmp().set(control, *value) : OSErr(paramErr);
}

ComponentResult getControl(Storage s, UInt32 control, unsigned short* value)
{
    return value ? s->procAmp().get(control, value) : OSErr(paramErr);
}

ComponentResult VlnVideoDigitizerSetBrightness(Storage s, unsigned short* v) { return setControl(s, kProcAmpBrightness, v); }
ComponentResult VlnVideoDigitizerGetBrightness(Storage s, unsigned short* v) { return getControl(s, kProcAmpBrightness, v); }
ComponentResult VlnVideoDigitizerSetContrast(Storage s, unsigned short* v) { return setControl(s, kProcAmpContrast, v); }
ComponentResult VlnVideoDigitizerGetContrast(Storage s, unsigned short* v) { return getControl(s, kProcAmpContrast, v); }
ComponentResult VlnVideoDigitizerSetHue(Storage s, unsigned short* v) { return setControl(s, kProcAmpHue, v); }
ComponentResult VlnVideoDigitizerGetHue(Storage s, unsigned short* v) { return getControl(s, kProcAmpHue, v); }
ComponentResult VlnVideoDigitizerSetSharpness(Storage s, unsigned short* v) { return setControl(s, kProcAmpSharpness, v); }
ComponentResult VlnVideoDigitizerGetSharpness(Storage s, unsigned short* v) { return getControl(s, kProcAmpSharpness, v); }
ComponentResult VlnVideoDigitizerSetSaturation(Storage s, unsigned short* v) { return setControl(s, kProcAmpSaturation, v); }
ComponentResult VlnVideoDigitizerGetSaturation(Storage s, unsigned short* v) { return getControl(s, kProcAmpSaturation, v); }
ComponentResult VlnVideoDigitizerSetBlackLevelValue(Storage s, unsigned short* v) { return setControl(s, kProcAmpBlackLevel, v); }
ComponentResult VlnVideoDigitizerGetBlackLevelValue(Storage s, unsigned short* v) { return getControl(s, kProcAmpBlackLevel, v); }
ComponentResult VlnVideoDigitizerSetWhiteLevelValue(Storage s, unsigned short* v) { return setControl(s, kProcAmpWhiteLevel, v); }
ComponentResult VlnVideoDigitizerGetWhiteLevelValue(Storage s, unsigned short* v) { return getControl(s, kProcAmpWhiteLevel, v); }

ComponentResult VlnVideoDigitizerGetDigitizerInfo(Storage s, DigitizerInfo* info)
{
    return s->getDigitizerInfo(info);
}

ComponentResult VlnVideoDigitizerGetCurrentFlags(Storage s, long* inputCurrentFlag, long* outputCurrentFlag)
{
    return s->getCurrentFlags(inputCurrentFlag, outputCurrentFlag);
}

ComponentResult VlnVideoDigitizerSetPLLFilterType(Storage, short)
{
    return digiUnimpErr;
}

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

ComponentResult VlnVideoDigitizerPreflightGlobalRect(Storage, CGrafPtr, Rect*)
{
    return noErr;
}

ComponentResult VlnVideoDigitizerSetPlayThruGlobalRect(Storage s, CGrafPtr theWindow, Rect* globalRect)
{
    return s->engine().setPlayThruGlobalRect(theWindow, globalRect);
}

ComponentResult VlnVideoDigitizerGetVideoDefaults(Storage s, unsigned short* blackLevel, unsigned short* whiteLevel,
    unsigned short* brightness, unsigned short* hue, unsigned short* saturation, unsigned short* contrast,
    unsigned short* sharpness)
{
    if (!blackLevel || !whiteLevel || !brightness || !hue || !saturation || !contrast || !sharpness)
        return paramErr;
    return s->procAmp().getDefaults(blackLevel, whiteLevel, brightness, hue, saturation, contrast, sharpness);
}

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

ComponentResult VlnVideoDigitizerSetInput(Storage s, short input)
{
    return s->engine().setInput(input);
}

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

ComponentResult VlnVideoDigitizerSetCompression(Storage s, OSType compressType, short, Rect* bounds, CodecQ, CodecQ, long)
{
    return s->engine().setCompression(compressType, bounds);
}

ComponentResult VlnVideoDigitizerCompressOneFrameAsync(Storage s)
{
    return s->engine().compressOneFrameAsync();
}

ComponentResult VlnVideoDigitizerCompressDone(
    Storage s, UInt8* queuedFrameCount, Ptr* theData, long* dataSize, UInt8* similarity, TimeRecord* t)
{
    return s->engine().compressDone(queuedFrameCount, theData, dataSize, similarity, t);
}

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

ComponentResult VlnVideoDigitizerSetCompressionOnOff(Storage s, Boolean state)
{
    return s->engine().setCompressionOnOff(state != 0);
}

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

ComponentResult VlnVideoDigitizerSetDataRate(Storage, long)
{
    return digiUnimpErr;
}

ComponentResult VlnVideoDigitizerGetTimeCode(Storage s, TimeRecord* atTime, void* timeCodeFormat, void* timeCodeTime)
{
    return s->engine().getTimeCode(
        atTime, static_cast<TimeCodeDef*>(timeCodeFormat), static_cast<TimeCodeTime*>(timeCodeTime));
}

ComponentResult VlnVideoDigitizerGetCompressionTime(Storage s, OSType compressionType, short, Rect*,
    CodecQ* spatialQuality, CodecQ* temporalQuality, unsigned long* compressTime)
{
    return s->engine().getCompressionTime(compressionType, spatialQuality, temporalQuality, compressTime);
}

ComponentResult VlnVideoDigitizerGetPreferredImageDimensions(Storage, long*, long*)
{
    return digiUnimpErr;
}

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

ComponentResult VlnVideoDigitizerGetDeviceNameAndFlags(Storage s, unsigned char* outName, UInt32* outNameFlags)
{
    return s->getDeviceNameAndFlags(outName, outNameFlags);
}

ComponentResult VlnVideoDigitizerCaptureStateChanging(Storage s, UInt32 inStateFlags)
{
    return s->engine().captureStateChanging(inStateFlags);
}

ComponentResult VlnVideoDigitizerGetUniqueIDs(Storage, UInt64*, UInt64*)
{
    return digiUnimpErr;
}

ComponentResult VlnVideoDigitizerSelectUniqueIDs(Storage, const UInt64*, const UInt64*)
{
    return digiUnimpErr;
}

// The platform hands every argument to the routine in a slot of its own, so a routine is all a slot needs.
ProcPtr routine(auto function)
{
    return reinterpret_cast<ProcPtr>(function);
}

// Selectors -4 to -1, indexed by selector + 4.
const ProcPtr kComponentRoutines[] = {
    routine(VlnVideoDigitizerVersion),
    routine(VlnVideoDigitizerCanDo),
    routine(VlnVideoDigitizerClose),
    routine(VlnVideoDigitizerOpen),
};

constexpr int kDigitizerSelectorCount = 0x62;

struct DigitizerTable {
    ProcPtr routines[kDigitizerSelectorCount] = {};
    DigitizerTable()
    {
        routines[kVDGetMaxSrcRectSelect] = routine(VlnVideoDigitizerGetMaxSrcRect);
        routines[kVDGetActiveSrcRectSelect] = routine(VlnVideoDigitizerGetActiveSrcRect);
        routines[kVDSetDigitizerRectSelect] = routine(VlnVideoDigitizerSetDigitizerRect);
        routines[kVDGetDigitizerRectSelect] = routine(VlnVideoDigitizerGetDigitizerRect);
        routines[kVDGetVBlankRectSelect] = routine(VlnVideoDigitizerGetVBlankRect);
        routines[kVDGetPlayThruDestinationSelect] = routine(VlnVideoDigitizerGetPlayThruDestination);
        routines[kVDSetBrightnessSelect] = routine(VlnVideoDigitizerSetBrightness);
        routines[kVDGetBrightnessSelect] = routine(VlnVideoDigitizerGetBrightness);
        routines[kVDSetContrastSelect] = routine(VlnVideoDigitizerSetContrast);
        routines[kVDSetHueSelect] = routine(VlnVideoDigitizerSetHue);
        routines[kVDSetSharpnessSelect] = routine(VlnVideoDigitizerSetSharpness);
        routines[kVDSetSaturationSelect] = routine(VlnVideoDigitizerSetSaturation);
        routines[kVDGetContrastSelect] = routine(VlnVideoDigitizerGetContrast);
        routines[kVDGetHueSelect] = routine(VlnVideoDigitizerGetHue);
        routines[kVDGetSharpnessSelect] = routine(VlnVideoDigitizerGetSharpness);
        routines[kVDGetSaturationSelect] = routine(VlnVideoDigitizerGetSaturation);
        routines[kVDGetDigitizerInfoSelect] = routine(VlnVideoDigitizerGetDigitizerInfo);
        routines[kVDGetCurrentFlagsSelect] = routine(VlnVideoDigitizerGetCurrentFlags);
        routines[kVDSetPLLFilterTypeSelect] = routine(VlnVideoDigitizerSetPLLFilterType);
        routines[kVDGetPLLFilterTypeSelect] = routine(VlnVideoDigitizerGetPLLFilterType);
        routines[kVDSetPlayThruDestinationSelect] = routine(VlnVideoDigitizerSetPlayThruDestination);
        routines[kVDSetPlayThruOnOffSelect] = routine(VlnVideoDigitizerSetPlayThruOnOff);
        routines[kVDPreflightDestinationSelect] = routine(VlnVideoDigitizerPreflightDestination);
        routines[kVDPreflightGlobalRectSelect] = routine(VlnVideoDigitizerPreflightGlobalRect);
        routines[kVDSetPlayThruGlobalRectSelect] = routine(VlnVideoDigitizerSetPlayThruGlobalRect);
        routines[kVDSetBlackLevelValueSelect] = routine(VlnVideoDigitizerSetBlackLevelValue);
        routines[kVDGetBlackLevelValueSelect] = routine(VlnVideoDigitizerGetBlackLevelValue);
        routines[kVDSetWhiteLevelValueSelect] = routine(VlnVideoDigitizerSetWhiteLevelValue);
        routines[kVDGetWhiteLevelValueSelect] = routine(VlnVideoDigitizerGetWhiteLevelValue);
        routines[kVDGetVideoDefaultsSelect] = routine(VlnVideoDigitizerGetVideoDefaults);
        routines[kVDGetNumberOfInputsSelect] = routine(VlnVideoDigitizerGetNumberOfInputs);
        routines[kVDGetInputFormatSelect] = routine(VlnVideoDigitizerGetInputFormat);
        routines[kVDSetInputSelect] = routine(VlnVideoDigitizerSetInput);
        routines[kVDGetInputSelect] = routine(VlnVideoDigitizerGetInput);
        routines[kVDSetInputStandardSelect] = routine(VlnVideoDigitizerSetInputStandard);
        routines[kVDSetCompressionSelect] = routine(VlnVideoDigitizerSetCompression);
        routines[kVDCompressOneFrameAsyncSelect] = routine(VlnVideoDigitizerCompressOneFrameAsync);
        routines[kVDCompressDoneSelect] = routine(VlnVideoDigitizerCompressDone);
        routines[kVDReleaseCompressBufferSelect] = routine(VlnVideoDigitizerReleaseCompressBuffer);
        routines[kVDGetImageDescriptionSelect] = routine(VlnVideoDigitizerGetImageDescription);
        routines[kVDResetCompressSequenceSelect] = routine(VlnVideoDigitizerResetCompressSequence);
        routines[kVDSetCompressionOnOffSelect] = routine(VlnVideoDigitizerSetCompressionOnOff);
        routines[kVDGetCompressionTypesSelect] = routine(VlnVideoDigitizerGetCompressionTypes);
        routines[kVDSetTimeBaseSelect] = routine(VlnVideoDigitizerSetTimeBase);
        routines[kVDSetFrameRateSelect] = routine(VlnVideoDigitizerSetFrameRate);
        routines[kVDGetDataRateSelect] = routine(VlnVideoDigitizerGetDataRate);
        routines[kVDGetPreferredTimeScaleSelect] = routine(VlnVideoDigitizerGetPreferredTimeScale);
        routines[kVDSetDataRateSelect] = routine(VlnVideoDigitizerSetDataRate);
        routines[kVDGetTimeCodeSelect] = routine(VlnVideoDigitizerGetTimeCode);
        routines[kVDGetCompressionTimeSelect] = routine(VlnVideoDigitizerGetCompressionTime);
        routines[kVDGetPreferredImageDimensionsSelect] = routine(VlnVideoDigitizerGetPreferredImageDimensions);
        routines[kVDGetInputNameSelect] = routine(VlnVideoDigitizerGetInputName);
        routines[kVDSetDestinationPortSelect] = routine(VlnVideoDigitizerSetDestinationPort);
        routines[kVDGetDeviceNameAndFlagsSelect] = routine(VlnVideoDigitizerGetDeviceNameAndFlags);
        routines[kVDCaptureStateChangingSelect] = routine(VlnVideoDigitizerCaptureStateChanging);
        routines[kVDGetUniqueIDsSelect] = routine(VlnVideoDigitizerGetUniqueIDs);
        routines[kVDSelectUniqueIDsSelect] = routine(VlnVideoDigitizerSelectUniqueIDs);
    }
};

const DigitizerTable kDigitizerRoutines;

ProcPtr routineFor(short selector)
{
    if (selector >= kComponentVersionSelect && selector <= kComponentOpenSelect)
        return kComponentRoutines[selector - kComponentVersionSelect];
    if (selector >= 0 && selector < kDigitizerSelectorCount)
        return kDigitizerRoutines.routines[selector];
    return nullptr;
}

ComponentResult VlnVideoDigitizerCanDo(Storage, short selector)
{
    return routineFor(selector) ? 1 : 0;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) ComponentResult VlnVideoDigitizerComponentDispatch(
    ComponentParameters* params, Handle storage)
{
    const ProcPtr function = routineFor(params->what);
    if (!function)
        return badComponentSelector;
    // Only Open and Close may come before the instance has its storage.
    if (!storage && params->what != kComponentOpenSelect && params->what != kComponentCloseSelect
        && params->what != kComponentVersionSelect && params->what != kComponentCanDoSelect)
        return badComponentInstance;
    return CallComponentFunctionWithStorageProcInfo(storage, params, function, 0);
}
