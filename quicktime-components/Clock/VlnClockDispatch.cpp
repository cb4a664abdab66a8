// The clock component's entry point and selector table.
#include "VlnClock.h"

#include "VlnComponentDispatch.h"

namespace {

// Every other clock call goes to the microsecond clock.
constexpr auto kClockRows = vlnComponentRows({
    {kComponentTargetSelect, kVlnRoutine<VlnTargetRoutine<VlnClock>>},
    {kComponentRegisterSelect, kVlnNoErr},
    {kComponentVersionSelect, kVlnRoutine<VlnClockVersion>},
    {kComponentCanDoSelect, kVlnRoutine<VlnClockCanDo>},
    {kComponentCloseSelect, kVlnRoutine<VlnCloseInstance<VlnClock>>},
    {kComponentOpenSelect, kVlnRoutine<VlnOpenRoutine<VlnClock>>},
    {kClockGetTimeSelect, kVlnRoutine<VlnClockGetTime>},
});
constexpr VlnComponentTable kClockTable{kClockRows, kVlnDelegate};

ComponentInstance delegateOf(Handle storage)
{
    return storage ? reinterpret_cast<VlnClock*>(storage)->microsecondClock() : nullptr;
}

}  // namespace

ComponentResult VlnClockCanDo(VlnClock* clock, SInt16 selector)
{
    return kClockTable.canDo(selector, clock ? clock->microsecondClock() : nullptr);
}

extern "C" __attribute__((visibility("default"))) ComponentResult VlnClockComponentDispatch(
    ComponentParameters* params, Handle storage)
{
    return kClockTable.dispatch(params, storage, delegateOf(storage));
}
