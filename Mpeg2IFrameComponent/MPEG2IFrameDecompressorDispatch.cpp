// The decompressor component's entry point: its selector table, the flat routines that forward to
// CVlnMPEG2IFrameDecompressor, and everything else delegated to the base decompressor.
#include "ImageCodecSelectors.h"
#include "MPEG2IFrameComponentEntries.h"
#include "MPEG2IFrameDecompressor.h"
#include "VlnComponentDispatch.h"

namespace {

// The Component Manager reads the high 16 bits of a version as the interface level and the low 16
// as the implementation, so 0x40001 is level 4, revision 1.
constexpr ComponentResult kVersion = 0x40001;

// The Handle the dispatcher passes is the object pointer itself, not a Memory Manager block, so it
// must not be locked, resized or dereferenced as a handle.
CVlnMPEG2IFrameDecompressor* decompressorOf(Handle storage)
{
    return reinterpret_cast<CVlnMPEG2IFrameDecompressor*>(storage);
}

ComponentResult open(Handle, ComponentInstance self)
{
    CVlnMPEG2IFrameDecompressor* instance = nullptr;
    const ComponentResult result = VlnOpenInstance(self, &instance);
    // The base is opened only on an instance that exists. openBase returns nothing, so the result
    // handed back is that of making the instance alone.
    if (result == noErr)
        instance->openBase();
    return result;
}

// Calls the exported function and not the table, because the table holds this routine as a row and
// is defined further down. The selector arrives as a long and is narrowed to the table's 16 bits.
ComponentResult canDo(Handle storage, long selector)
{
    return CVlnMPEG2IFrameDecompressorCanDo(storage, static_cast<SInt16>(selector));
}

ComponentResult version(Handle) { return kVersion; }

ComponentResult getCodecInfo(Handle storage, CodecInfo* info) { return decompressorOf(storage)->getCodecInfo(info); }

ComponentResult getCompressedImageSize(Handle, ImageDescriptionHandle, Ptr, long, ICMDataProcRecord*, long* dataSize)
{
    // A null dataSize is a parameter error; otherwise the call is unimplemented and dataSize stays
    // unwritten. Having a row for it keeps the call from being delegated to the base.
    return dataSize ? ComponentResult(unimpErr) : ComponentResult(paramErr);
}

ComponentResult preflight(Handle storage, CodecDecompressParams* params)
{
    return decompressorOf(storage)->preflight(params);
}

ComponentResult initialize(Handle storage, ImageSubCodecDecompressCapabilities* capabilities)
{
    return decompressorOf(storage)->initialize(capabilities);
}

ComponentResult beginBand(Handle storage, CodecDecompressParams* params, ImageSubCodecDecompressRecord* drp, long)
{
    return decompressorOf(storage)->beginBand(params, drp);
}

ComponentResult drawBand(Handle storage, ImageSubCodecDecompressRecord* drp)
{
    return decompressorOf(storage)->drawBand(drp);
}

// Every other call goes to the base decompressor.
constexpr auto kDecompressorRows = vlnComponentRows({
    {kComponentGetMPWorkFunctionSelect, kVlnRefuse},
    {kComponentUnregisterSelect, kVlnRefuse},
    {kComponentTargetSelect, kVlnRoutine<VlnTargetRoutine<CVlnMPEG2IFrameDecompressor>>},
    {kComponentRegisterSelect, kVlnRefuse},
    {kComponentVersionSelect, kVlnRoutine<version>},
    {kComponentCanDoSelect, kVlnRoutine<canDo>},
    {kComponentCloseSelect, kVlnRoutine<VlnCloseInstance<CVlnMPEG2IFrameDecompressor>>},
    {kComponentOpenSelect, kVlnRoutine<open>},
    {kImageCodecGetCodecInfoSelect, kVlnRoutine<getCodecInfo>},
    {kImageCodecGetCompressedImageSizeSelect, kVlnRoutine<getCompressedImageSize>},
    {kImageCodecPreflightSelect, kVlnRoutine<preflight>},
    {kImageCodecInitializeSelect, kVlnRoutine<initialize>},
    {kImageCodecBeginBandSelect, kVlnRoutine<beginBand>},
    {kImageCodecDrawBandSelect, kVlnRoutine<drawBand>},
    {kImageCodecEndBandSelect, kVlnNoErr},
    {kImageCodecQueueStartingSelect, kVlnNoErr},
    {kImageCodecQueueStoppingSelect, kVlnNoErr},
});
// The base differs for each instance, so the table holds an accessor to it and not the instance
// itself; that lets one constexpr table serve them all.
constexpr VlnComponentTable kDecompressorTable{kDecompressorRows, kVlnDelegate,
                                               vlnDelegateOf<&CVlnMPEG2IFrameDecompressor::base>};

}  // namespace

// Answers from the same table as the dispatch below, so a change to a row alters both together.
ComponentResult CVlnMPEG2IFrameDecompressorCanDo(Handle storage, SInt16 selector)
{
    return kDecompressorTable.canDo(storage, selector);
}

ComponentResult CVlnMPEG2IFrameDecompressorComponentDispatch(ComponentParameters* params, Handle storage)
{
    return kDecompressorTable.dispatch(params, storage);
}

Component RegisterKvMPEG2IFrameDecomp(void)
{
    // A search for a decompressor of codec type 'Q701' matches this type and subtype. The 0 after
    // the entry point below registers it for this process only.
    ComponentDescription description{'imdc', 'Q701', 'appl', cmpThreadSafe, 0};
    return RegisterComponent(&description, CVlnMPEG2IFrameDecompressorComponentDispatch, 0, nullptr, nullptr, nullptr);
}
