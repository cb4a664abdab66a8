// The video output component's entry point and selector table.
#include "VlnVideoOutput.h"

#include "VlnComponentDispatch.h"

namespace {

// The box's own calls beyond the video output protocol.
enum {
    // Callers send these numbers, so they must stay fixed. The two setters at 0x500 and 0x501
    // answer noErr without doing anything, while 0x502 to 0x505 answer unimpErr. Their rows keep
    // all six from being forwarded to the base.
    kVlnVideoOutputSet16By9Select = 0x500,
    kVlnVideoOutputSetProgressiveSelect = 0x501,
    kVlnVideoOutputSetHideSelect = 0x502,
    kVlnVideoOutputGetDisplayPortSelect = 0x503,
    kVlnVideoOutputGetDisplayGLContextSelect = 0x504,
    kVlnVideoOutputSetGLShareContextSelect = 0x505,
};

// Every other call goes to the base video output.
constexpr auto kVideoOutputRows = vlnComponentRows({
    {kComponentTargetSelect, kVlnRoutine<VlnTargetRoutine<VlnVideoOutput>>},
    {kComponentRegisterSelect, kVlnNoErr},
    {kComponentVersionSelect, kVlnRoutine<VlnVideoOutputVersion>},
    {kComponentCanDoSelect, kVlnRoutine<VlnVideoOutputCanDo>},
    {kComponentCloseSelect, kVlnRoutine<VlnCloseInstance<VlnVideoOutput>>},
    {kComponentOpenSelect, kVlnRoutine<VlnOpenRoutine<VlnVideoOutput>>},
    {kQTVideoOutputGetDisplayModeListSelect, kVlnRoutine<VlnVideoOutputGetDisplayModeList>},
    {kQTVideoOutputBeginSelect, kVlnRoutine<VlnVideoOutputBegin>},
    {kQTVideoOutputEndSelect, kVlnRoutine<VlnVideoOutputEnd>},
    {kQTVideoOutputGetGWorldParametersSelect, kVlnRoutine<VlnVideoOutputGetGWorldParameters>},
    {kQTVideoOutputGetIndSoundOutputSelect, kVlnRoutine<VlnVideoOutputGetIndSoundOutput>},
    {kQTVideoOutputGetClockSelect, kVlnRoutine<VlnVideoOutputGetClock>},
    {kQTVideoOutputCopyIndAudioOutputDeviceUIDSelect, kVlnRoutine<VlnVideoOutputCopyIndAudioOutputDeviceUID>},
    {kVlnVideoOutputSet16By9Select, kVlnRoutine<VlnVideoOutputSet16By9>},
    {kVlnVideoOutputSetProgressiveSelect, kVlnRoutine<VlnVideoOutputSetProgressive>},
    {kVlnVideoOutputSetHideSelect, kVlnRoutine<VlnVideoOutputSetHide>},
    {kVlnVideoOutputGetDisplayPortSelect, kVlnRoutine<VlnVideoOutputGetDisplayPort>},
    {kVlnVideoOutputGetDisplayGLContextSelect, kVlnRoutine<VlnVideoOutputGetDisplayGLContext>},
    {kVlnVideoOutputSetGLShareContextSelect, kVlnRoutine<VlnVideoOutputSetGLShareContext>},
});
// Setting and getting the display mode have no row, so the base stores the chosen ID, and
// beginOnBox relies on that when it asks for it. Adding a row for either call means keeping the ID
// here too.
constexpr VlnComponentTable kVideoOutputTable{kVideoOutputRows, kVlnDelegate, vlnDelegateOf<&VlnVideoOutput::base>};

}  // namespace

// Answers from the same rows that dispatch uses, so a new row needs no second list to be updated.
// It sits in this file because the table is private to it.
ComponentResult VlnVideoOutputCanDo(VlnVideoOutput* output, SInt16 selector)
{
    return kVideoOutputTable.canDo(output, selector);
}

// The exported entry point through which calls to this component arrive. C linkage and default
// visibility keep its name plain and findable from outside, so the name must not change on its
// own.
extern "C" __attribute__((visibility("default"))) ComponentResult VlnVideoOutputComponentDispatch(
    ComponentParameters* params, Handle storage)
{
    return kVideoOutputTable.dispatch(params, storage);
}
