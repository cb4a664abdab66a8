// Selector tables of the package's QuickTime components: each selector a routine of the instance, a call handed on
// to the component it delegates to, a refusal, or a plain noErr.
#pragma once

#include <QuickTime/Components.h>

#include "VlnException.h"

#include <initializer_list>
#include <new>
#include <vector>

struct VlnComponentSlot {
    enum Kind { kDelegate, kRefuse, kNoErr, kRoutine };
    Kind kind = kDelegate;
    ProcPtr routine = nullptr;  // takes the instance storage, then the call's arguments
};

constexpr VlnComponentSlot kVlnDelegate{VlnComponentSlot::kDelegate, nullptr};
constexpr VlnComponentSlot kVlnRefuse{VlnComponentSlot::kRefuse, nullptr};
constexpr VlnComponentSlot kVlnNoErr{VlnComponentSlot::kNoErr, nullptr};

template <typename Routine>
VlnComponentSlot VlnRoutine(Routine routine)
{
    return {VlnComponentSlot::kRoutine, reinterpret_cast<ProcPtr>(routine)};
}

// Consecutive selectors from `first`, one slot each.
struct VlnSelectorRange {
    SInt16 first;
    std::vector<VlnComponentSlot> slots;
};

class VlnComponentTable {
public:
    VlnComponentTable(std::initializer_list<VlnSelectorRange> ranges) : m_ranges(ranges) {}

    // Runs the call by its slot; a selector outside every range is delegated. Without storage (before Open
    // finished, or after Close) there is nothing to delegate to, and such a call is refused.
    ComponentResult dispatch(ComponentParameters* params, Handle storage, ComponentInstance delegate) const;
    // 1 for a routine or a noErr slot, else what the delegate's CanDo says.
    ComponentResult canDo(SInt16 selector, ComponentInstance delegate) const;

private:
    const VlnComponentSlot& slotOf(SInt16 selector) const;

    std::vector<VlnSelectorRange> m_ranges;
};

// Open of a component whose instance is its storage: constructs it and sets it as the storage only once it is
// whole. A construction step fails by throwing its error as a long; a VlnException means no hardware (-200) and
// any other failure no memory (-108).
template <class Instance>
ComponentResult VlnOpenInstance(ComponentInstance self)
{
    try {
        SetComponentInstanceStorage(self, reinterpret_cast<Handle>(new Instance(self)));
        return noErr;
    } catch (long error) {
        return ComponentResult(error);
    } catch (const VlnException&) {
        return -200;
    } catch (...) {
        return -108;
    }
}

// The same as a routine of the selector table, which takes the (still empty) storage first.
template <class Instance>
ComponentResult VlnOpenRoutine(Instance*, ComponentInstance self)
{
    return VlnOpenInstance<Instance>(self);
}

// Close of such a component: its instance goes with it.
template <class Instance>
ComponentResult VlnCloseInstance(Instance* instance, ComponentInstance)
{
    delete instance;
    return noErr;
}

template <class Instance>
ComponentResult VlnTargetRoutine(Instance* instance, ComponentInstance target)
{
    return instance->target(target);
}
