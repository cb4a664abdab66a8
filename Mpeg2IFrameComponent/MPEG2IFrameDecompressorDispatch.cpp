// The decompressor component's entry point: its selector tables (-8 to -1, 0 to 60, 0x200 to 0x20F), the flat
// routines that forward to CVlnMPEG2IFrameDecompressor, and everything else delegated to the base decompressor.
#include "ComponentDispatch.h"
#include "ImageCodecSelectors.h"
#include "MPEG2IFrameComponentEntries.h"
#include "MPEG2IFrameDecompressor.h"

#include <iterator>

using namespace Mpeg2IFrameComponent;

namespace {

constexpr ComponentResult kVersion = 0x40001;

CVlnMPEG2IFrameDecompressor* decompressorOf(Handle storage)
{
    return reinterpret_cast<CVlnMPEG2IFrameDecompressor*>(storage);
}

ComponentResult open(Handle, ComponentInstance self)
{
    CVlnMPEG2IFrameDecompressor* instance = nullptr;
    const ComponentResult result = openInstance(self, &instance);
    if (result == noErr)
        instance->openBase();
    return result;
}

ComponentResult canDo(Handle storage, long selector)
{
    return CVlnMPEG2IFrameDecompressorCanDo(storage, static_cast<SInt16>(selector));
}

ComponentResult version(Handle) { return kVersion; }

ComponentResult getCodecInfo(Handle storage, CodecInfo* info) { return decompressorOf(storage)->getCodecInfo(info); }

ComponentResult getCompressedImageSize(Handle, ImageDescriptionHandle, Ptr, long, ICMDataProcRecord*, long* dataSize)
{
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

constexpr DispatchSlot kComponentSlots[] = {
    kBadSelectorSlot,                                           // -8 GetMPWorkFunction
    kBadSelectorSlot,                                           // -7 Unregister
    slotFor<setInstanceTarget<CVlnMPEG2IFrameDecompressor>>(),  // -6
    kBadSelectorSlot,                                           // -5 Register
    slotFor<version>(),                                         // -4
    slotFor<canDo>(),                                           // -3
    slotFor<closeInstance<CVlnMPEG2IFrameDecompressor>>(),      // -2
    slotFor<open>(),                                            // -1
};

constexpr DispatchSlot codecSlot(int selector)
{
    switch (selector) {
    case kImageCodecGetCodecInfoSelect: return slotFor<getCodecInfo>();
    case kImageCodecGetCompressedImageSizeSelect: return slotFor<getCompressedImageSize>();
    default: return kUnimplementedSlot;
    }
}

constexpr DispatchSlot subCodecSlot(int selector)
{
    switch (selector + kImageCodecPreflightSelect) {
    case kImageCodecPreflightSelect: return slotFor<preflight>();
    case kImageCodecInitializeSelect: return slotFor<initialize>();
    case kImageCodecBeginBandSelect: return slotFor<beginBand>();
    case kImageCodecDrawBandSelect: return slotFor<drawBand>();
    case kImageCodecEndBandSelect:
    case kImageCodecQueueStartingSelect:
    case kImageCodecQueueStoppingSelect: return kNoErrSlot;
    default: return kUnimplementedSlot;
    }
}

constexpr auto kCodecSlots = slotRange<codecSlot, 61>();
constexpr auto kSubCodecSlots = slotRange<subCodecSlot, 16>();

const DispatchTable& table()
{
    static const DispatchTable slots{
        {kComponentGetMPWorkFunctionSelect, kComponentSlots, std::size(kComponentSlots)},
        {0, kCodecSlots.data(), kCodecSlots.size()},
        {kImageCodecPreflightSelect, kSubCodecSlots.data(), kSubCodecSlots.size()},
    };
    return slots;
}

ComponentInstance baseOf(Handle storage) { return storage ? decompressorOf(storage)->base() : nullptr; }

}  // namespace

ComponentResult CVlnMPEG2IFrameDecompressorCanDo(Handle storage, SInt16 selector)
{
    const DispatchSlot* slot = table().find(selector);
    if (slot && (callable(*slot) || (!slot->routine && slot->mark == -2)))
        return 1;
    ComponentInstance base = baseOf(storage);
    return base ? CallComponentCanDo(base, selector) : 0;
}

ComponentResult CVlnMPEG2IFrameDecompressorComponentDispatch(ComponentParameters* params, Handle storage)
{
    if (!params)
        return badComponentSelector;
    const DispatchSlot* slot = table().find(params->what);
    if (slot && (slot->routine || slot->mark != 0))
        return callSlot(*slot, params, storage);
    ComponentInstance base = baseOf(storage);
    return base ? DelegateComponentCall(params, base) : ComponentResult(badComponentSelector);
}

Component RegisterKvMPEG2IFrameDecomp(void)
{
    ComponentDescription description{'imdc', 'Q701', 'appl', cmpThreadSafe, 0};
    return RegisterComponent(&description, CVlnMPEG2IFrameDecompressorComponentDispatch, 0, nullptr, nullptr, nullptr);
}
