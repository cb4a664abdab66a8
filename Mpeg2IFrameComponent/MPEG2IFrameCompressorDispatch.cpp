// The compressor component's entry point: its two selector tables (-8 to -1, 0 to 60) and the flat routines that
// forward to CVlnMPEG2IFrameCompressor. Nothing is delegated.
#include "ComponentDispatch.h"
#include "ImageCodecSelectors.h"
#include "MPEG2IFrameComponentEntries.h"
#include "MPEG2IFrameCompressor.h"

#include <iterator>

using namespace Mpeg2IFrameComponent;

namespace {

constexpr ComponentResult kVersion = 0x40001;

CVlnMPEG2IFrameCompressor* compressorOf(Handle storage) { return reinterpret_cast<CVlnMPEG2IFrameCompressor*>(storage); }

ComponentResult open(Handle, ComponentInstance self)
{
    return openInstance<CVlnMPEG2IFrameCompressor>(self);
}

ComponentResult canDo(Handle, long selector);
ComponentResult version(Handle) { return kVersion; }

ComponentResult getCodecInfo(Handle storage, CodecInfo* info) { return compressorOf(storage)->getCodecInfo(info); }

ComponentResult getMaxCompressionSize(Handle, PixMapHandle, const Rect*, long, CodecQ, long* size)
{
    if (!size)
        return paramErr;
    *size = CVlnMPEG2IFrameCompressor::kMaxCompressionSize;
    return noErr;
}

ComponentResult requestSettings(Handle storage, Handle settings, Rect* rect, ModalFilterUPP filterProc)
{
    return compressorOf(storage)->requestSettings(settings, rect, filterProc);
}

ComponentResult getSettings(Handle storage, Handle settings) { return compressorOf(storage)->getSettings(settings); }
ComponentResult setSettings(Handle storage, Handle settings) { return compressorOf(storage)->setSettings(settings); }
ComponentResult getSettingsAsText(Handle storage, Handle* text) { return compressorOf(storage)->getSettingsAsText(text); }

ComponentResult getDITLForSize(Handle storage, Handle* ditl, Point* requestedSize)
{
    return compressorOf(storage)->getDITLForSize(ditl, requestedSize);
}

ComponentResult ditlInstall(Handle storage, DialogRef dialog, long itemOffset)
{
    return compressorOf(storage)->ditlInstall(dialog, static_cast<short>(itemOffset));
}

ComponentResult ditlEvent(Handle, DialogRef, long, const EventRecord*, short*, Boolean* handled)
{
    if (handled)
        *handled = false;
    return noErr;
}

ComponentResult ditlItem(Handle storage, DialogRef dialog, long itemOffset, long itemNum)
{
    return compressorOf(storage)->ditlItem(dialog, static_cast<short>(itemOffset), static_cast<short>(itemNum));
}

ComponentResult ditlRemove(Handle storage, DialogRef dialog, long itemOffset)
{
    return compressorOf(storage)->ditlRemove(dialog, static_cast<short>(itemOffset));
}

ComponentResult ditlValidateInput(Handle, Boolean* ok)
{
    if (ok)
        *ok = true;
    return noErr;
}

ComponentResult prepareToCompressFrames(Handle storage, ICMCompressorSessionRef session,
    ICMCompressionSessionOptionsRef options, ImageDescriptionHandle imageDescription, void*,
    CFDictionaryRef* compressorPixelBufferAttributesOut)
{
    return compressorOf(storage)->prepareToCompressFrames(
        session, options, imageDescription, compressorPixelBufferAttributesOut);
}

ComponentResult encodeFrame(Handle storage, ICMCompressorSourceFrameRef sourceFrame, long)
{
    return compressorOf(storage)->encodeFrame(sourceFrame);
}

ComponentResult completeFrame(Handle storage, ICMCompressorSourceFrameRef sourceFrame, long)
{
    return compressorOf(storage)->completeFrame(sourceFrame);
}

constexpr DispatchSlot kComponentSlots[] = {
    kUnimplementedSlot,                                       // -8 GetMPWorkFunction
    kUnimplementedSlot,                                       // -7 Unregister
    slotFor<setInstanceTarget<CVlnMPEG2IFrameCompressor>>(),  // -6
    kUnimplementedSlot,                                       // -5 Register
    slotFor<version>(),                                       // -4
    slotFor<canDo>(),                                         // -3
    slotFor<closeInstance<CVlnMPEG2IFrameCompressor>>(),      // -2
    slotFor<open>(),                                          // -1
};

constexpr DispatchSlot codecSlot(int selector)
{
    switch (selector) {
    case kImageCodecGetCodecInfoSelect: return slotFor<getCodecInfo>();
    case kImageCodecGetMaxCompressionSizeSelect: return slotFor<getMaxCompressionSize>();
    case kImageCodecRequestSettingsSelect: return slotFor<requestSettings>();
    case kImageCodecGetSettingsSelect: return slotFor<getSettings>();
    case kImageCodecSetSettingsSelect: return slotFor<setSettings>();
    case kImageCodecGetSettingsAsTextSelect: return slotFor<getSettingsAsText>();
    case kImageCodecGetDITLForSizeSelect: return slotFor<getDITLForSize>();
    case kImageCodecDITLInstallSelect: return slotFor<ditlInstall>();
    case kImageCodecDITLEventSelect: return slotFor<ditlEvent>();
    case kImageCodecDITLItemSelect: return slotFor<ditlItem>();
    case kImageCodecDITLRemoveSelect: return slotFor<ditlRemove>();
    case kImageCodecDITLValidateInputSelect: return slotFor<ditlValidateInput>();
    case kImageCodecPrepareToCompressFramesSelect: return slotFor<prepareToCompressFrames>();
    case kImageCodecEncodeFrameSelect: return slotFor<encodeFrame>();
    case kImageCodecCompleteFrameSelect: return slotFor<completeFrame>();
    default: return kBadSelectorSlot;
    }
}

constexpr auto kCodecSlots = slotRange<codecSlot, 61>();

const DispatchTable& table()
{
    static const DispatchTable slots{
        {kComponentGetMPWorkFunctionSelect, kComponentSlots, std::size(kComponentSlots)},
        {0, kCodecSlots.data(), kCodecSlots.size()},
    };
    return slots;
}

ComponentResult canDo(Handle, long selector) { return CVlnMPEG2IFrameCompressorCanDo(static_cast<SInt16>(selector)); }

}  // namespace

ComponentResult CVlnMPEG2IFrameCompressorCanDo(SInt16 selector)
{
    const DispatchSlot* slot = table().find(selector);
    return slot && callable(*slot);
}

ComponentResult CVlnMPEG2IFrameCompressorComponentDispatch(ComponentParameters* params, Handle storage)
{
    const DispatchSlot* slot = params ? table().find(params->what) : nullptr;
    return slot ? callSlot(*slot, params, storage) : ComponentResult(badComponentSelector);
}
