// The compressor component's entry point: its selector table and the flat routines that forward to
// CVlnMPEG2IFrameCompressor. Nothing is delegated.
#include "ImageCodecSelectors.h"
#include "MPEG2IFrameComponentEntries.h"
#include "MPEG2IFrameCompressor.h"
#include "VlnComponentDispatch.h"

namespace {

// Connects the Component Manager's single entry point to the compressor object. The dispatcher
// looks the selector up in a constant table and calls the flat routine found there, which recovers
// the object from the storage handle and forwards the arguments. A few routines answer by
// themselves because their reply does not depend on the instance. The same table answers CanDo, so
// what is claimed and what is handled cannot drift apart.
constexpr ComponentResult kVersion = 0x40001;

// The storage value is the object's address carried in a Handle type, not a Memory Manager handle,
// so it must not be dereferenced or resized as one.
CVlnMPEG2IFrameCompressor* compressorOf(Handle storage) { return reinterpret_cast<CVlnMPEG2IFrameCompressor*>(storage); }

// Declared ahead because the table lists this routine, while its body needs the finished table.
ComponentResult canDo(Handle, long selector);
ComponentResult version(Handle) { return kVersion; }

ComponentResult getCodecInfo(Handle storage, CodecInfo* info) { return compressorOf(storage)->getCodecInfo(info); }

// The answer is the same for any picture, depth or quality, because encoding allocates this fixed
// size for each frame.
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

// The offset arrives as a long and is narrowed to the short used for dialog item numbers.
ComponentResult ditlInstall(Handle storage, DialogRef dialog, long itemOffset)
{
    return compressorOf(storage)->ditlInstall(dialog, static_cast<short>(itemOffset));
}

// Reports the event as not handled, leaving it to the host's dialog. Item hits arrive separately
// through ditlItem.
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

// The items are radio buttons, a check box and a control with no free text to check here, so input
// is accepted as it is.
ComponentResult ditlValidateInput(Handle, Boolean* ok)
{
    if (ok)
        *ok = true;
    return noErr;
}

// The unnamed pointer argument is not used, but it must stay in the signature so that the
// arguments after it line up with the call.
ComponentResult prepareToCompressFrames(Handle storage, ICMCompressorSessionRef session,
    ICMCompressionSessionOptionsRef options, ImageDescriptionHandle imageDescription, void*,
    CFDictionaryRef* compressorPixelBufferAttributesOut)
{
    return compressorOf(storage)->prepareToCompressFrames(
        session, options, imageDescription, compressorPixelBufferAttributesOut);
}

// The flags are dropped: whether a frame is encoded now depends on the queue length alone.
ComponentResult encodeFrame(Handle storage, ICMCompressorSourceFrameRef sourceFrame, long)
{
    return compressorOf(storage)->encodeFrame(sourceFrame);
}

// The flags are dropped here too, and the frame is completed whatever they say.
ComponentResult completeFrame(Handle storage, ICMCompressorSourceFrameRef sourceFrame, long)
{
    return compressorOf(storage)->completeFrame(sourceFrame);
}

// Every other selector is refused.
constexpr auto kCompressorRows = vlnComponentRows({
    {kComponentTargetSelect, kVlnRoutine<VlnTargetRoutine<CVlnMPEG2IFrameCompressor>>},
    {kComponentVersionSelect, kVlnRoutine<version>},
    {kComponentCanDoSelect, kVlnRoutine<canDo>},
    {kComponentCloseSelect, kVlnRoutine<VlnCloseInstance<CVlnMPEG2IFrameCompressor>>},
    {kComponentOpenSelect, kVlnRoutine<VlnOpenRoutine<CVlnMPEG2IFrameCompressor>>},
    {kImageCodecGetCodecInfoSelect, kVlnRoutine<getCodecInfo>},
    {kImageCodecGetMaxCompressionSizeSelect, kVlnRoutine<getMaxCompressionSize>},
    {kImageCodecRequestSettingsSelect, kVlnRoutine<requestSettings>},
    {kImageCodecGetSettingsSelect, kVlnRoutine<getSettings>},
    {kImageCodecSetSettingsSelect, kVlnRoutine<setSettings>},
    {kImageCodecGetSettingsAsTextSelect, kVlnRoutine<getSettingsAsText>},
    {kImageCodecGetDITLForSizeSelect, kVlnRoutine<getDITLForSize>},
    {kImageCodecDITLInstallSelect, kVlnRoutine<ditlInstall>},
    {kImageCodecDITLEventSelect, kVlnRoutine<ditlEvent>},
    {kImageCodecDITLItemSelect, kVlnRoutine<ditlItem>},
    {kImageCodecDITLRemoveSelect, kVlnRoutine<ditlRemove>},
    {kImageCodecDITLValidateInputSelect, kVlnRoutine<ditlValidateInput>},
    {kImageCodecPrepareToCompressFramesSelect, kVlnRoutine<prepareToCompressFrames>},
    {kImageCodecEncodeFrameSelect, kVlnRoutine<encodeFrame>},
    {kImageCodecCompleteFrameSelect, kVlnRoutine<completeFrame>},
});
// Rows and fallback form one constant object, used by both exported functions below.
constexpr VlnComponentTable kCompressorTable{kCompressorRows, kVlnRefuse};

// Forwards to the exported function, so a CanDo call through the dispatcher and a direct one give
// the same answer.
ComponentResult canDo(Handle, long selector) { return CVlnMPEG2IFrameCompressorCanDo(static_cast<SInt16>(selector)); }

}  // namespace

ComponentResult CVlnMPEG2IFrameCompressorCanDo(SInt16 selector)
{
    // No storage is needed, because the table's answer does not depend on an instance.
    return kCompressorTable.canDo(nullptr, selector);
}

ComponentResult CVlnMPEG2IFrameCompressorComponentDispatch(ComponentParameters* params, Handle storage)
{
    return kCompressorTable.dispatch(params, storage);
}
