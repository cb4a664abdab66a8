// The video digitizer calls, as component calls with their selectors.
#include "ComponentCall.h"

#include <QuickTime/Movies.h>

using QuickTimeLayer::callComponent;

extern "C" {

// Gives each video digitizer call a C function that forwards its arguments to the component
// instance through callComponent, together with the selector that names the call. No state is kept
// and no argument is checked here; the component's result goes back to the caller unchanged.
// Arguments must stay in declared order and keep their declared types, because a component reads
// them by position and type, as the argumentOf calls in UncompressedCompressors.cpp do.
ComponentResult VDGetMaxSrcRect(VideoDigitizerComponent ci, short inputStd, Rect* maxSrcRect)
{
    return callComponent(ci, kVDGetMaxSrcRectSelect, inputStd, maxSrcRect);
}
ComponentResult VDGetActiveSrcRect(VideoDigitizerComponent ci, short inputStd, Rect* activeSrcRect)
{
    return callComponent(ci, kVDGetActiveSrcRectSelect, inputStd, activeSrcRect);
}
ComponentResult VDGetDigitizerRect(VideoDigitizerComponent ci, Rect* digitizerRect)
{
    return callComponent(ci, kVDGetDigitizerRectSelect, digitizerRect);
}
ComponentResult VDGetNumberOfInputs(VideoDigitizerComponent ci, short* inputs)
{
    return callComponent(ci, kVDGetNumberOfInputsSelect, inputs);
}
ComponentResult VDSetInput(VideoDigitizerComponent ci, short input)
{
    return callComponent(ci, kVDSetInputSelect, input);
}
ComponentResult VDGetInput(VideoDigitizerComponent ci, short* input)
{
    return callComponent(ci, kVDGetInputSelect, input);
}
// The input number is a long here but a short in VDSetInput and VDGetInput. As a parameter, Str255
// is a pointer, so the name is written into the caller's own buffer.
ComponentResult VDGetInputName(VideoDigitizerComponent ci, long videoInput, Str255 name)
{
    return callComponent(ci, kVDGetInputNameSelect, videoInput, name);
}
ComponentResult VDGetDeviceNameAndFlags(VideoDigitizerComponent ci, Str255 outName, UInt32* outNameFlags)
{
    return callComponent(ci, kVDGetDeviceNameAndFlagsSelect, outName, outNameFlags);
}
// The two quality values share a type and sit side by side, so swapping them would still compile
// and would silently exchange spatial and temporal quality.
ComponentResult VDSetCompression(VideoDigitizerComponent ci, OSType compressType, short depth, Rect* bounds,
    CodecQ spatialQuality, CodecQ temporalQuality, long keyFrameRate)
{
    return callComponent(
        ci, kVDSetCompressionSelect, compressType, depth, bounds, spatialQuality, temporalQuality, keyFrameRate);
}
ComponentResult VDSetCompressionOnOff(VideoDigitizerComponent ci, Boolean state)
{
    return callComponent(ci, kVDSetCompressionOnOffSelect, state);
}
ComponentResult VDGetDigitizerInfo(VideoDigitizerComponent ci, DigitizerInfo* info)
{
    return callComponent(ci, kVDGetDigitizerInfoSelect, info);
}
// Both results are long pointers, so only their order tells input flags from output flags.
ComponentResult VDGetCurrentFlags(VideoDigitizerComponent ci, long* inputCurrentFlag, long* outputCurrentFlag)
{
    return callComponent(ci, kVDGetCurrentFlagsSelect, inputCurrentFlag, outputCurrentFlag);
}
ComponentResult VDCompressOneFrameAsync(VideoDigitizerComponent ci)
{
    return callComponent(ci, kVDCompressOneFrameAsyncSelect);
}
// Asks after a frame begun with VDCompressOneFrameAsync. The address returned through theData
// belongs to the digitizer and is given back with VDReleaseCompressBuffer.
ComponentResult VDCompressDone(
    VideoDigitizerComponent ci, UInt8* queuedFrameCount, Ptr* theData, long* dataSize, UInt8* similarity, TimeRecord* t)
{
    return callComponent(ci, kVDCompressDoneSelect, queuedFrameCount, theData, dataSize, similarity, t);
}
ComponentResult VDReleaseCompressBuffer(VideoDigitizerComponent ci, Ptr bufferAddr)
{
    return callComponent(ci, kVDReleaseCompressBufferSelect, bufferAddr);
}
ComponentResult VDGetImageDescription(VideoDigitizerComponent ci, ImageDescriptionHandle desc)
{
    return callComponent(ci, kVDGetImageDescriptionSelect, desc);
}
ComponentResult VDSetTimeBase(VideoDigitizerComponent ci, TimeBase t)
{
    return callComponent(ci, kVDSetTimeBaseSelect, t);
}
ComponentResult VDGetPreferredTimeScale(VideoDigitizerComponent ci, TimeScale* preferred)
{
    return callComponent(ci, kVDGetPreferredTimeScaleSelect, preferred);
}
// The format and time pointers are untyped, so the compiler cannot catch the two being swapped.
ComponentResult VDGetTimeCode(VideoDigitizerComponent ci, TimeRecord* atTime, void* timeCodeFormat, void* timeCodeTime)
{
    return callComponent(ci, kVDGetTimeCodeSelect, atTime, timeCodeFormat, timeCodeTime);
}
ComponentResult VDCaptureStateChanging(VideoDigitizerComponent ci, UInt32 inStateFlags)
{
    return callComponent(ci, kVDCaptureStateChangingSelect, inStateFlags);
}

}  // extern "C"
