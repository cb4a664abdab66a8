// Selector tables of the package's QuickTime components: each row a selector and what answers it (a routine of the
// instance, a call handed on to the component it delegates to, a refusal, or a plain noErr), written as
// `{kSomeSelect, kVlnRoutine<SomeRoutine>}` in selector order and checked while compiling.
#pragma once

#include <QuickTime/Components.h>

#include "VlnException.h"

#include <array>
#include <cstddef>
#include <memory>

struct VlnComponentSlot {
    enum Kind { kDelegate, kRefuse, kNoErr, kRoutine };
    // Calls a routine with the instance storage and the call's arguments.
    using Call = ComponentResult (*)(ComponentParameters* params, Handle storage);

    Kind kind = kDelegate;
    Call call = nullptr;
};

inline constexpr VlnComponentSlot kVlnDelegate{VlnComponentSlot::kDelegate, nullptr};
inline constexpr VlnComponentSlot kVlnRefuse{VlnComponentSlot::kRefuse, nullptr};
inline constexpr VlnComponentSlot kVlnNoErr{VlnComponentSlot::kNoErr, nullptr};

// A routine's procInfo: the count of the arguments after the storage.
template <typename Storage, typename... Args>
constexpr ProcInfoType vlnProcInfoOf(ComponentResult (*)(Storage, Args...))
{
    return 0x10 | static_cast<ProcInfoType>(sizeof...(Args));
}

template <auto routine>
ComponentResult vlnCallRoutine(ComponentParameters* params, Handle storage)
{
    return CallComponentFunctionWithStorageProcInfo(
        storage, params, reinterpret_cast<ProcPtr>(routine), vlnProcInfoOf(routine));
}

// The slot of a routine that takes the instance storage (any pointer type), then the call's arguments.
template <auto routine>
inline constexpr VlnComponentSlot kVlnRoutine{VlnComponentSlot::kRoutine, &vlnCallRoutine<routine>};

struct VlnComponentRow {
    SInt16 selector;
    VlnComponentSlot slot;
};

// The rows in selector order, each selector once, Open, Close, CanDo and Version among them; any other form stops
// the build: `vlnComponentRows({{kComponentVersionSelect, kVlnRoutine<Version>}, ...})`.
template <size_t N>
consteval std::array<VlnComponentRow, N> vlnComponentRows(const VlnComponentRow (&rows)[N])
{
    std::array<VlnComponentRow, N> table{};
    int required = 0;
    for (size_t i = 0; i < N; ++i) {
        if (i > 0 && rows[i].selector <= rows[i - 1].selector)
            throw "a row of the selector table is repeated or out of selector order";
        if (rows[i].selector >= kComponentVersionSelect && rows[i].selector <= kComponentOpenSelect)
            ++required;
        table[i] = rows[i];
    }
    if (required != 4)
        throw "the selector table lacks a row for Open, Close, CanDo or Version";
    return table;
}

// The component a call is handed on to, found from the instance storage (none without storage).
using VlnDelegateOf = ComponentInstance (*)(Handle storage);

template <class>
struct VlnInstanceOfMember;
template <class Instance>
struct VlnInstanceOfMember<ComponentInstance (Instance::*)() const> {
    using type = Instance;
};

// The delegate of a component whose instance is its storage and names its delegate: `vlnDelegateOf<&Instance::base>`.
template <auto delegate>
ComponentInstance vlnDelegateOf(Handle storage)
{
    using Instance = typename VlnInstanceOfMember<decltype(delegate)>::type;
    return storage ? (reinterpret_cast<Instance*>(storage)->*delegate)() : nullptr;
}

// A component's whole dispatch: its entry point runs each call through the table and its CanDo answers from it,
// both with the delegate the storage names.
class VlnComponentTable {
public:
    // A selector without a row is answered as `outside` says (delegated or refused); `delegateOf` names the
    // component a call is handed on to (none: nothing is delegated).
    template <size_t N>
    constexpr VlnComponentTable(const std::array<VlnComponentRow, N>& rows, VlnComponentSlot outside,
                                VlnDelegateOf delegateOf = nullptr)
        : m_rows(rows.data()), m_count(N), m_outside(outside), m_delegateOf(delegateOf)
    {
    }

    // Runs the call by its slot. Without storage (before Open finished, or after Close) only Open, Close, CanDo and
    // Version reach a routine (any other routine answers badComponentInstance), and nothing is delegated.
    ComponentResult dispatch(ComponentParameters* params, Handle storage) const;
    // 1 for a routine or a noErr slot, else what the delegate's CanDo says (0 without a delegate).
    ComponentResult canDo(Handle storage, SInt16 selector) const;
    template <class Instance>
    ComponentResult canDo(Instance* instance, SInt16 selector) const
    {
        return canDo(reinterpret_cast<Handle>(instance), selector);
    }
    const VlnComponentSlot& slotOf(SInt16 selector) const;

private:
    ComponentInstance delegateOf(Handle storage) const { return m_delegateOf ? m_delegateOf(storage) : nullptr; }

    const VlnComponentRow* m_rows;
    size_t m_count;
    VlnComponentSlot m_outside;
    VlnDelegateOf m_delegateOf;
};

// Open of a component whose instance is its storage: makes the instance and sets it as the storage only once it is
// whole; the instance is left in `*opened` when asked for. A construction step fails by throwing its error as a
// long; a VlnException means no hardware (-200); an instance that says it is not ready, and any other failure, no
// memory (-108).
template <class Instance>
ComponentResult VlnOpenInstance(ComponentInstance self, Instance** opened = nullptr)
{
    try {
        auto instance = std::make_unique<Instance>(self);
        if constexpr (requires { instance->isReady(); }) {
            if (!instance->isReady())
                return memFullErr;
        }
        if (opened)
            *opened = instance.get();
        SetComponentInstanceStorage(self, reinterpret_cast<Handle>(instance.release()));
        return noErr;
    } catch (long error) {
        return ComponentResult(error);
    } catch (const VlnException&) {
        return noHardwareErr;
    } catch (...) {
        return memFullErr;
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
