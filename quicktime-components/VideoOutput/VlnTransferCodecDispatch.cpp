// The transfer codec's entry point and selector table.
#include "VlnTransferCodec.h"

#include "VlnComponentDispatch.h"

namespace {

// The component property calls, which this codec answers itself or refuses.
enum {
    // The five values must equal the numbers callers send in the call's selector, because the rows
    // below are keyed on them. Changing one would let that property call miss its row and fall
    // through to the base decompressor.
    kComponentGetComponentPropertyInfoSelect = -11,
    kComponentGetComponentPropertySelect = -12,
    kComponentSetComponentPropertySelect = -13,
    // Both listener selectors have refusing rows of their own. Without them the calls would be
    // delegated, and the base decompressor would be asked to watch properties that this codec
    // answers itself.
    kComponentAddComponentPropertyListenerSelect = -14,
    kComponentRemoveComponentPropertyListenerSelect = -15,
};

// Every other call goes to the base decompressor.
constexpr auto kTransferCodecRows = vlnComponentRows({
    {kComponentRemoveComponentPropertyListenerSelect, kVlnRefuse},
    {kComponentAddComponentPropertyListenerSelect, kVlnRefuse},
    {kComponentSetComponentPropertySelect, kVlnRoutine<VlnTransferCodecSetComponentProperty>},
    {kComponentGetComponentPropertySelect, kVlnRoutine<VlnTransferCodecGetComponentProperty>},
    {kComponentGetComponentPropertyInfoSelect, kVlnRoutine<VlnTransferCodecGetComponentPropertyInfo>},
    {kComponentGetPublicResourceSelect, kVlnRefuse},
    {kComponentExecuteWiredActionSelect, kVlnRefuse},
    {kComponentGetMPWorkFunctionSelect, kVlnRoutine<VlnTransferCodecGetMPWorkFunction>},
    {kComponentUnregisterSelect, kVlnRefuse},
    {kComponentTargetSelect, kVlnRoutine<VlnTargetRoutine<VlnTransferCodec>>},
    {kComponentRegisterSelect, kVlnNoErr},
    {kComponentVersionSelect, kVlnRoutine<VlnTransferCodecVersion>},
    {kComponentCanDoSelect, kVlnRoutine<VlnTransferCodecCanDo>},
    {kComponentCloseSelect, kVlnRoutine<VlnCloseInstance<VlnTransferCodec>>},
    {kComponentOpenSelect, kVlnRoutine<VlnOpenRoutine<VlnTransferCodec>>},
    {kImageCodecGetCodecInfoSelect, kVlnRoutine<VlnTransferCodecGetCodecInfo>},
    {kImageCodecNewImageGWorldSelect, kVlnRoutine<VlnTransferCodecNewImageGWorld>},
    {kImageCodecDisposeImageGWorldSelect, kVlnRoutine<VlnTransferCodecDisposeImageGWorld>},
    {kImageCodecPreflightSelect, kVlnRoutine<VlnTransferCodecPreflight>},
    {kImageCodecInitializeSelect, kVlnRoutine<VlnTransferCodecInitialize>},
    {kImageCodecBeginBandSelect, kVlnRoutine<VlnTransferCodecBeginBand>},
    {kImageCodecDrawBandSelect, kVlnRoutine<VlnTransferCodecDrawBand>},
    {kImageCodecEndBandSelect, kVlnRoutine<VlnTransferCodecEndBand>},
    {kImageCodecQueueStartingSelect, kVlnNoErr},
    {kImageCodecQueueStoppingSelect, kVlnNoErr},
});
// One constant table serves every instance. A selector without a row takes the delegate action,
// and the base member function tells it which component instance to forward to, so the codec's
// base must stay open as long as calls can arrive.
constexpr VlnComponentTable kTransferCodecTable{kTransferCodecRows, kVlnDelegate,
                                                vlnDelegateOf<&VlnTransferCodec::base>};

}  // namespace

// Defined here because the table is visible only in this file. The table in turn holds a row
// naming this routine, which works because the header declares it first.
ComponentResult VlnTransferCodecCanDo(VlnTransferCodec* codec, SInt16 selector)
{
    return kTransferCodecTable.canDo(codec, selector);
}

// C linkage keeps the symbol name unmangled and default visibility exports it, so the entry point
// can be found by name from outside the binary. Renaming it breaks whatever refers to it by that
// name.
extern "C" __attribute__((visibility("default"))) ComponentResult VlnTransferCodecComponentDispatch(
    ComponentParameters* params, Handle storage)
{
    return kTransferCodecTable.dispatch(params, storage);
}
