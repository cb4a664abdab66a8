// The clock component's entry point and selector table.
#include "VlnClock.h"

#include "VlnComponentDispatch.h"

namespace {

const VlnComponentTable& clockTable()
{
    static const VlnComponentTable table{
        {kComponentTargetSelect,
         {VlnRoutine(VlnTargetRoutine<VlnClock>), kVlnNoErr, VlnRoutine(VlnClockVersion), VlnRoutine(VlnClockCanDo),
          VlnRoutine(VlnCloseInstance<VlnClock>), VlnRoutine(VlnOpenRoutine<VlnClock>)}},
        {kClockGetTimeSelect, {VlnRoutine(VlnClockGetTime)}},
    };
    return table;
}

ComponentInstance delegateOf(Handle storage)
{
    return storage ? reinterpret_cast<VlnClock*>(storage)->microsecondClock() : nullptr;
}

}  // namespace

ComponentResult VlnClockCanDo(VlnClock* clock, SInt16 selector)
{
    return clockTable().canDo(selector, clock ? clock->microsecondClock() : nullptr);
}

extern "C" __attribute__((visibility("default"))) ComponentResult VlnClockComponentDispatch(
    ComponentParameters* params, Handle storage)
{
    return clockTable().dispatch(params, storage, delegateOf(storage));
}
