// The selector tables of the package's QuickTime components.
#include "VlnComponentDispatch.h"

#include <algorithm>

namespace {

// The calls the Component Manager makes on an instance whose storage is not (or no longer) set.
bool answersWithoutStorage(SInt16 selector)
{
    // The selectors run consecutively from Version (-4) through CanDo and Close to Open (-1), so
    // one range covers the four.
    return selector >= kComponentVersionSelect && selector <= kComponentOpenSelect;
}

}  // namespace

const VlnComponentSlot& VlnComponentTable::slotOf(SInt16 selector) const
{
    const VlnComponentRow* end = m_rows + m_count;
    // The binary search needs ascending, unique selectors, which vlnComponentRows enforces while
    // compiling.
    const VlnComponentRow* row = std::lower_bound(
        m_rows, end, selector, [](const VlnComponentRow& r, SInt16 s) { return r.selector < s; });
    // The search stops at the first row that is not smaller, so the match must be confirmed: with
    // rows -1 and 5, selector 3 lands on 5 and gets the outside slot.
    return row != end && row->selector == selector ? row->slot : m_outside;
}

ComponentResult VlnComponentTable::dispatch(ComponentParameters* params, Handle storage) const
{
    if (!params)
        return badComponentSelector;
    const VlnComponentSlot& slot = slotOf(params->what);
    switch (slot.kind) {
    case VlnComponentSlot::kRoutine:
        // Keeps a routine from running with a null instance.
        if (!storage && !answersWithoutStorage(params->what))
            return badComponentInstance;
        return slot.call(params, storage);
    case VlnComponentSlot::kNoErr:
        return noErr;
    case VlnComponentSlot::kRefuse:
        return badComponentSelector;
    case VlnComponentSlot::kDelegate:
        // Delegated calls leave the switch; without a delegate they are answered like a refused
        // selector.
        break;
    }
    const ComponentInstance delegate = delegateOf(storage);
    return delegate ? DelegateComponentCall(params, delegate) : ComponentResult(badComponentSelector);
}

ComponentResult VlnComponentTable::canDo(Handle storage, SInt16 selector) const
{
    const VlnComponentSlot::Kind kind = slotOf(selector).kind;
    if (kind == VlnComponentSlot::kRoutine || kind == VlnComponentSlot::kNoErr)
        return 1;
    const ComponentInstance delegate = delegateOf(storage);
    return delegate ? CallComponentCanDo(delegate, selector) : 0;
}
