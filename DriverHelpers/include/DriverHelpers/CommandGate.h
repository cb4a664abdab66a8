// The one way the package's drivers make their command gates.
#pragma once

#include <IOKit/IOCommandGate.h>
#include <IOKit/IOLib.h>
#include <IOKit/IOService.h>
#include <IOKit/IOWorkLoop.h>

namespace com_velnor_kdt_DriverHelpers {

// A command gate of `owner` (with `action` as its default action) added to the work loop; null, after a log line of
// the owner's that says which step failed, when there is no work loop or the gate cannot be made or added.
inline IOCommandGate* addCommandGate(OSObject* owner, IOWorkLoop* workLoop, IOCommandGate::Action action = nullptr)
{
    const IOService* service = OSDynamicCast(IOService, owner);
    const char* name = service ? service->getName() : owner->getMetaClass()->getClassName();
    IOCommandGate* gate = workLoop ? IOCommandGate::commandGate(owner, action) : nullptr;
    if (!gate) {
        IOLog("%s: Could not create IOCommandGate.\n", name);
        return nullptr;
    }
    if (workLoop->addEventSource(gate) != kIOReturnSuccess) {
        IOLog("%s: Could not add IOCommandGate.\n", name);
        gate->release();
        return nullptr;
    }
    return gate;
}

}  // namespace com_velnor_kdt_DriverHelpers
