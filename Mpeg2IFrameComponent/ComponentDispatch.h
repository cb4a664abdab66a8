// Selector tables of the two components: per range of selectors, a slot per selector holding a routine (called
// with the instance storage and the call's arguments) or one of the marks 0, -1 and -2.
#pragma once

#include <QuickTime/Components.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <new>
#include <utility>
#include <vector>

namespace Mpeg2IFrameComponent {

// Calls a slot's routine with the instance storage and the call's arguments.
using SlotCall = ComponentResult (*)(ComponentParameters* params, Handle storage);

struct DispatchSlot {
    SlotCall routine;
    ProcInfoType procInfo;  // 0 for a routine the table cannot call
    intptr_t mark;          // without routine: 0, -1 or -2
};

// A routine's procInfo: its argument count, never 0.
template <typename... Args>
constexpr ProcInfoType procInfoOf(ComponentResult (*)(Handle, Args...))
{
    return 0x10 | static_cast<ProcInfoType>(sizeof...(Args));
}

template <auto routine>
ComponentResult callRoutine(ComponentParameters* params, Handle storage)
{
    return CallComponentFunctionWithStorageProcInfo(
        storage, params, reinterpret_cast<ProcPtr>(routine), procInfoOf(routine));
}

template <auto routine>
constexpr DispatchSlot slotFor()
{
    return DispatchSlot{callRoutine<routine>, procInfoOf(routine), 0};
}

constexpr DispatchSlot kUnimplementedSlot{nullptr, 0, 0};
constexpr DispatchSlot kBadSelectorSlot{nullptr, 0, -1};
constexpr DispatchSlot kNoErrSlot{nullptr, 0, -2};

template <DispatchSlot (*slot)(int), size_t... selectors>
constexpr std::array<DispatchSlot, sizeof...(selectors)> slotsOf(std::index_sequence<selectors...>)
{
    return {slot(int(selectors))...};
}

// The slots of selectors 0 to count - 1, each as `slot` gives it, made at compile time.
template <DispatchSlot (*slot)(int), size_t count>
constexpr std::array<DispatchSlot, count> slotRange()
{
    return slotsOf<slot>(std::make_index_sequence<count>());
}

struct DispatchRange {
    SInt16 first;
    const DispatchSlot* slots;
    size_t count;
};

class DispatchTable {
public:
    DispatchTable(std::initializer_list<DispatchRange> ranges) : m_ranges(ranges) {}

    // The slot of a selector; null outside every range.
    const DispatchSlot* find(SInt16 selector) const;

private:
    std::vector<DispatchRange> m_ranges;
};

inline bool callable(const DispatchSlot& slot) { return slot.routine && slot.procInfo; }

// Calls a slot's routine; a -2 slot answers noErr, any other badComponentSelector.
ComponentResult callSlot(const DispatchSlot& slot, ComponentParameters* params, Handle storage);

// Open of a component whose instance is its storage: makes the instance and sets it as the storage only once it is
// ready; memFullErr when it cannot be made. The instance is left in `*opened` when asked for.
template <class Instance>
ComponentResult openInstance(ComponentInstance self, Instance** opened = nullptr)
{
    auto* instance = new (std::nothrow) Instance(self);
    if (!instance || !instance->isReady()) {
        delete instance;
        return memFullErr;
    }
    SetComponentInstanceStorage(self, reinterpret_cast<Handle>(instance));
    if (opened)
        *opened = instance;
    return noErr;
}

template <class Instance>
ComponentResult closeInstance(Handle storage, ComponentInstance)
{
    delete reinterpret_cast<Instance*>(storage);
    return noErr;
}

template <class Instance>
ComponentResult setInstanceTarget(Handle storage, ComponentInstance target)
{
    reinterpret_cast<Instance*>(storage)->setTarget(target);
    return noErr;
}

}  // namespace Mpeg2IFrameComponent
