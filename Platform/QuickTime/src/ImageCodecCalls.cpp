// The image codec calls as functions: each packs its arguments and calls the instance with its selector.
#include "ComponentCall.h"

#include <QuickTime/ImageCodec.h>

using QuickTimeLayer::callComponent;

extern "C" {

// Gives codec requests a plain C function form: each passes the instance, a selector constant and
// its remaining arguments, in declared order, to callComponent. Nothing is stored, checked or
// converted here, so the caller gets back just what callComponent returns. The selector is what
// tells wrappers with the same parameters apart, so it must be changed together with the function
// it belongs to.
ComponentResult ImageCodecGetCodecInfo(ComponentInstance ci, CodecInfo* info)
{
    return callComponent(ci, kImageCodecGetCodecInfoSelect, info);
}

ComponentResult ImageCodecPreDecompress(ComponentInstance ci, CodecDecompressParams* params)
{
    return callComponent(ci, kImageCodecPreDecompressSelect, params);
}

ComponentResult ImageCodecBandDecompress(ComponentInstance ci, CodecDecompressParams* params)
{
    return callComponent(ci, kImageCodecBandDecompressSelect, params);
}

ComponentResult ImageCodecFlush(ComponentInstance ci) { return callComponent(ci, kImageCodecFlushSelect); }

ComponentResult ImageCodecPreflight(ComponentInstance ci, CodecDecompressParams* params)
{
    return callComponent(ci, kImageCodecPreflightSelect, params);
}

ComponentResult ImageCodecInitialize(ComponentInstance ci, ImageSubCodecDecompressCapabilities* cap)
{
    return callComponent(ci, kImageCodecInitializeSelect, cap);
}

ComponentResult ImageCodecBeginBand(ComponentInstance ci, CodecDecompressParams* params,
    ImageSubCodecDecompressRecord* drp, long flags)
{
    // params and drp go on as pointers, so changes made through them are seen by the caller; flags
    // goes by value.
    return callComponent(ci, kImageCodecBeginBandSelect, params, drp, flags);
}

ComponentResult ImageCodecDrawBand(ComponentInstance ci, ImageSubCodecDecompressRecord* drp)
{
    return callComponent(ci, kImageCodecDrawBandSelect, drp);
}

ComponentResult ImageCodecEndBand(ComponentInstance ci, ImageSubCodecDecompressRecord* drp, OSErr result, long flags)
{
    // result is an input here, the caller's own OSErr, and is separate from the ComponentResult
    // that this call returns.
    return callComponent(ci, kImageCodecEndBandSelect, drp, result, flags);
}

ComponentResult ImageCodecQueueStarting(ComponentInstance ci) { return callComponent(ci, kImageCodecQueueStartingSelect); }
ComponentResult ImageCodecQueueStopping(ComponentInstance ci) { return callComponent(ci, kImageCodecQueueStoppingSelect); }

ComponentResult ImageCodecGetBaseMPWorkFunction(ComponentInstance ci, ComponentMPWorkFunctionUPP* workFunction,
    void** refCon, ImageCodecMPDrawBandUPP drawProc, void* drawProcRefCon)
{
    // workFunction and refCon are passed as the caller's addresses and are not filled in here, so
    // their contents depend on the call's result.
    return callComponent(ci, kImageCodecGetBaseMPWorkFunctionSelect, workFunction, refCon, drawProc, drawProcRefCon);
}

ComponentResult CallComponentGetMPWorkFunction(ComponentInstance ci, ComponentMPWorkFunctionUPP* workFunction,
    void** refCon)
{
    // Uses a selector of the general component set rather than an image codec one, and takes no
    // draw procedure.
    return callComponent(ci, kComponentGetMPWorkFunctionSelect, workFunction, refCon);
}

}  // extern "C"
