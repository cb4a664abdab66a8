// Packs a call's arguments into ComponentParameters (one pointer-sized slot each) and calls the instance.
#pragma once

#include <QuickTime/Components.h>

#include <cstdint>
#include <type_traits>

namespace QuickTimeLayer {

template <typename T>
long slotOf(T value)
{
    if constexpr (std::is_pointer_v<T>)
        return reinterpret_cast<long>(value);
    else
        return static_cast<long>(value);
}

template <typename... Args>
ComponentResult callComponent(ComponentInstance ci, SInt16 what, Args... args)
{
    struct {
        ComponentParameters header;
        long more[sizeof...(Args) > 0 ? sizeof...(Args) : 1];
    } call{};
    call.header.what = what;
    call.header.paramSize = static_cast<UInt8>(sizeof...(Args) * sizeof(long));
    long slots[] = {0, slotOf(args)...};
    for (size_t i = 0; i < sizeof...(Args); ++i)
        (&call.header.params[0])[i] = slots[i + 1];
    return CallComponent(ci, &call.header);
}

// The i-th argument of a call as the type the routine takes.
template <typename T>
T argumentOf(const ComponentParameters* params, int index)
{
    long slot = (&params->params[0])[index];
    if constexpr (std::is_pointer_v<T>)
        return reinterpret_cast<T>(slot);
    else
        return static_cast<T>(slot);
}

}  // namespace QuickTimeLayer
