// The video output component's entry point and selector table.
#include "VlnVideoOutput.h"

#include "VlnComponentDispatch.h"

namespace {

const VlnComponentTable& videoOutputTable()
{
    const VlnComponentSlot d = kVlnDelegate;
    static const VlnComponentTable table{
        {kComponentTargetSelect,
         {VlnRoutine(VlnTargetRoutine<VlnVideoOutput>), kVlnNoErr, VlnRoutine(VlnVideoOutputVersion),
          VlnRoutine(VlnVideoOutputCanDo), VlnRoutine(VlnCloseInstance<VlnVideoOutput>),
          VlnRoutine(VlnOpenRoutine<VlnVideoOutput>)}},
        {kQTVideoOutputGetDisplayModeListSelect,
         {VlnRoutine(VlnVideoOutputGetDisplayModeList), d, d, d,  // 0x01 to 0x04
          VlnRoutine(VlnVideoOutputBegin), VlnRoutine(VlnVideoOutputEnd), d, d, d, d, d, d,  // 0x05 to 0x0C
          VlnRoutine(VlnVideoOutputGetGWorldParameters), VlnRoutine(VlnVideoOutputGetIndSoundOutput),
          VlnRoutine(VlnVideoOutputGetClock), d, d, d,  // 0x0D to 0x12
          VlnRoutine(VlnVideoOutputCopyIndAudioOutputDeviceUID)}},
        {0x500,
         {VlnRoutine(VlnVideoOutputSet16By9), VlnRoutine(VlnVideoOutputSetProgressive),
          VlnRoutine(VlnVideoOutputSetHide), VlnRoutine(VlnVideoOutputGetDisplayPort),
          VlnRoutine(VlnVideoOutputGetDisplayGLContext), VlnRoutine(VlnVideoOutputSetGLShareContext)}},
    };
    return table;
}

ComponentInstance delegateOf(Handle storage)
{
    return storage ? reinterpret_cast<VlnVideoOutput*>(storage)->base() : nullptr;
}

}  // namespace

ComponentResult VlnVideoOutputCanDo(VlnVideoOutput* output, SInt16 selector)
{
    return videoOutputTable().canDo(selector, output ? output->base() : nullptr);
}

extern "C" __attribute__((visibility("default"))) ComponentResult VlnVideoOutputComponentDispatch(
    ComponentParameters* params, Handle storage)
{
    return videoOutputTable().dispatch(params, storage, delegateOf(storage));
}
