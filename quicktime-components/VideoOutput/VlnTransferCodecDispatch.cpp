// The transfer codec's entry point and selector table.
#include "VlnTransferCodec.h"

#include "VlnComponentDispatch.h"

namespace {

const VlnComponentTable& transferCodecTable()
{
    static const VlnComponentTable table = [] {
    const VlnComponentSlot refuse = kVlnRefuse;
    std::vector<VlnComponentSlot> codecCalls(0x23, kVlnDelegate);  // 0x00 to 0x22
    codecCalls[kImageCodecGetCodecInfoSelect] = VlnRoutine(VlnTransferCodecGetCodecInfo);
    codecCalls[kImageCodecNewImageGWorldSelect] = VlnRoutine(VlnTransferCodecNewImageGWorld);
    codecCalls[kImageCodecDisposeImageGWorldSelect] = VlnRoutine(VlnTransferCodecDisposeImageGWorld);
    return VlnComponentTable{
        {-15,
         {refuse, refuse, VlnRoutine(VlnTransferCodecSetComponentProperty),
          VlnRoutine(VlnTransferCodecGetComponentProperty), VlnRoutine(VlnTransferCodecGetComponentPropertyInfo),
          refuse, refuse, VlnRoutine(VlnTransferCodecGetMPWorkFunction), refuse,  // -10 to -7
          VlnRoutine(VlnTargetRoutine<VlnTransferCodec>), kVlnNoErr, VlnRoutine(VlnTransferCodecVersion),
          VlnRoutine(VlnTransferCodecCanDo), VlnRoutine(VlnCloseInstance<VlnTransferCodec>),
          VlnRoutine(VlnOpenRoutine<VlnTransferCodec>)}},
        {0x00, codecCalls},
        {kImageCodecPreflightSelect,
         {VlnRoutine(VlnTransferCodecPreflight), VlnRoutine(VlnTransferCodecInitialize),
          VlnRoutine(VlnTransferCodecBeginBand), VlnRoutine(VlnTransferCodecDrawBand),
          VlnRoutine(VlnTransferCodecEndBand), kVlnNoErr, kVlnNoErr}},  // QueueStarting, QueueStopping
    };
    }();
    return table;
}

ComponentInstance delegateOf(Handle storage)
{
    return storage ? reinterpret_cast<VlnTransferCodec*>(storage)->base() : nullptr;
}

}  // namespace

ComponentResult VlnTransferCodecCanDo(VlnTransferCodec* codec, SInt16 selector)
{
    return transferCodecTable().canDo(selector, codec ? codec->base() : nullptr);
}

extern "C" __attribute__((visibility("default"))) ComponentResult VlnTransferCodecComponentDispatch(
    ComponentParameters* params, Handle storage)
{
    return transferCodecTable().dispatch(params, storage, delegateOf(storage));
}
