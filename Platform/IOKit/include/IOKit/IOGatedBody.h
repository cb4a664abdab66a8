// The action that runs a typed body in a gate, the argument it needs passed whole: what runInGate of work loops and
// command gates hands to runAction, so that no caller casts its arguments through void*.
#pragma once

#include <IOKit/IOReturn.h>

#include <type_traits>

class OSObject;

namespace IOGatedBody {

// `body` is a Body; it returns an IOReturn, the call's result, or nothing (kIOReturnSuccess).
template <class Body>
IOReturn run(OSObject*, void* body, void*, void*, void*)
{
    Body& call = *static_cast<Body*>(body);
    if constexpr (std::is_void_v<decltype(call())>) {
        call();
        return kIOReturnSuccess;
    } else {
        return call();
    }
}

template <class Body>
void* argument(Body& body)
{
    return const_cast<void*>(static_cast<const void*>(&body));
}

}  // namespace IOGatedBody
