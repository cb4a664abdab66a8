// Selector tables of the two components.
#include "ComponentDispatch.h"

namespace Mpeg2IFrameComponent {

// Finds a selector's slot by its distance from the start of each range, the first range that holds
// it winning, and then runs the slot or answers for its mark.
const DispatchSlot* DispatchTable::find(SInt16 selector) const
{
    for (const DispatchRange& range : m_ranges) {
        // With a range starting at -5, selector -1 gives index 4.
        long index = long(selector) - range.first;
        if (index >= 0 && static_cast<size_t>(index) < range.count)
            return &range.slots[index];
    }
    return nullptr;
}

ComponentResult callSlot(const DispatchSlot& slot, ComponentParameters* params, Handle storage)
{
    if (callable(slot))
        return slot.routine(params, storage);
    return slot.mark == -2 && !slot.routine ? ComponentResult(noErr) : ComponentResult(badComponentSelector);
}

}  // namespace Mpeg2IFrameComponent
