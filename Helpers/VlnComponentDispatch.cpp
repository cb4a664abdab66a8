// The selector tables of the package's QuickTime components.
#include "VlnComponentDispatch.h"

const VlnComponentSlot& VlnComponentTable::slotOf(SInt16 selector) const
{
    for (const VlnSelectorRange& range : m_ranges) {
        const int offset = int(selector) - int(range.first);
        if (offset >= 0 && size_t(offset) < range.slots.size())
            return range.slots[size_t(offset)];
    }
    return kVlnDelegate;
}

ComponentResult VlnComponentTable::dispatch(ComponentParameters* params, Handle storage,
                                            ComponentInstance delegate) const
{
    if (!params)
        return badComponentSelector;
    const VlnComponentSlot& slot = slotOf(params->what);
    switch (slot.kind) {
    case VlnComponentSlot::kRoutine:
        return CallComponentFunctionWithStorageProcInfo(storage, params, slot.routine, 0);
    case VlnComponentSlot::kNoErr:
        return noErr;
    case VlnComponentSlot::kRefuse:
        return badComponentSelector;
    case VlnComponentSlot::kDelegate:
        break;
    }
    return storage && delegate ? DelegateComponentCall(params, delegate) : ComponentResult(badComponentSelector);
}

ComponentResult VlnComponentTable::canDo(SInt16 selector, ComponentInstance delegate) const
{
    const VlnComponentSlot::Kind kind = slotOf(selector).kind;
    if (kind == VlnComponentSlot::kRoutine || kind == VlnComponentSlot::kNoErr)
        return 1;
    return delegate ? CallComponentCanDo(delegate, selector) : 0;
}
