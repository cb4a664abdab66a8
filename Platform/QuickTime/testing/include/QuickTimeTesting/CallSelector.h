// Any call of a component by its selector, as the Component Manager passes it: the arguments in the order the call
// takes them, each in a pointer-sized slot.
#pragma once

#include <QuickTime/Components.h>

#include <cstddef>
#include <type_traits>

namespace QuickTimeTesting {

template <typename T>
long slotOf(T value)
{
    if constexpr (std::is_null_pointer_v<T>)
        return 0;
    else if constexpr (std::is_pointer_v<T>)
        return reinterpret_cast<long>(value);
    else
        return static_cast<long>(value);
}

template <typename... Args>
ComponentResult callSelector(ComponentInstance instance, SInt16 selector, Args... args)
{
    struct {
        ComponentParameters header;
        long more[sizeof...(Args) + 1];
    } call{};
    call.header.what = selector;
    call.header.paramSize = static_cast<UInt8>(sizeof...(Args) * sizeof(long));
    const long values[] = {0, slotOf(args)...};
    for (size_t i = 0; i < sizeof...(Args); ++i)
        (&call.header.params[0])[i] = values[i + 1];
    return CallComponent(instance, &call.header);
}

}  // namespace QuickTimeTesting
