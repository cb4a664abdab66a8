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
// Ties the rows to the instance's own microsecond clock, which is looked up through the accessor
// at call time because the table itself is a shared constant.
constexpr VlnComponentTable kClockTable{kClockRows, kVlnDelegate, vlnDelegateOf<&VlnClock::microsecondClock>};

}  // namespace

// Defined here because it needs kClockTable, which is private to this file, while the table in
// turn holds a row for this routine.
ComponentResult VlnClockCanDo(VlnClock* clock, SInt16 selector)
{
    return kClockTable.canDo(clock, selector);
}

// C linkage and default visibility keep the symbol unmangled and exported, so that it can be found
// by name.
extern "C" __attribute__((visibility("default"))) ComponentResult VlnClockComponentDispatch(
    ComponentParameters* params, Handle storage)
{
    return kClockTable.dispatch(params, storage);
}
