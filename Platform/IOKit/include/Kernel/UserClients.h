// The kernel's door for user space: the one seam through which a user-space transport (embedded: in the same
// process; remote: the kernel host daemon for its peers) opens a user client for a task, calls its methods,
// maps its memory and closes it. Each call runs as the task (current_task()) and as a machine thread.
#pragma once

#include <IOKit/IOUserClient.h>
#include <Kernel/Task.h>

namespace Kernel {

// newUserClient on `service` for `task`; the connection comes back retained for the caller, who releases it
// after closing. A dead task, or one that dies meanwhile, gets no connection (kIOReturnNotPermitted); nor does a
// service that is going away (kIOReturnNoDevice).
IOReturn openUserClient(task_t task, IOService* service, UInt32 type, IOUserClient** connection);

// clientClose, exactly once per connection whatever the client or its task do; the connection's mappings go.
// kIOReturnNotOpen for a connection already closed (or whose task died).
IOReturn closeUserClient(IOUserClient* connection);

// One method call. Structures are named by their address in the calling task and travel through the
// task-memory seam: inputs up to kIOUCStructInlineMax bytes are copied in and outputs copied out; larger ones
// reach the method as prepared descriptors of the task's range.
struct MethodCall {
    uint32_t selector = 0;
    const uint64_t* scalarInput = nullptr;
    uint32_t scalarInputCount = 0;
    mach_vm_address_t structureInput = 0;
    mach_vm_size_t structureInputSize = 0;
    // In: the room the caller has; out: what the method produced.
    uint64_t* scalarOutput = nullptr;
    uint32_t scalarOutputCount = 0;
    mach_vm_address_t structureOutput = 0;
    mach_vm_size_t structureOutputSize = 0;
};
// A count above kIOUCScalarMaxCount, or a null buffer with a non-zero size, is refused with
// kIOReturnBadArgument before the user client sees the call; so is a structure the task's memory does not
// hold. kIOReturnNotOpen after the connection closed.
IOReturn callMethod(IOUserClient* connection, MethodCall& call);

// IOConnectMapMemory: clientMemoryForType, then a mapping into the connection's task that the connection
// keeps until unmapMemory, close or the task's death.
IOReturn mapMemory(IOUserClient* connection, UInt32 type, IOOptionBits options, mach_vm_address_t* address,
                   mach_vm_size_t* size);
IOReturn unmapMemory(IOUserClient* connection, UInt32 type, mach_vm_address_t address);

// What IOService::newUserClient does by default: a user client of the class that the service's
// "IOUserClientClass" property names, initialised for the task, attached to the service and started.
IOReturn newUserClientOfClassProperty(IOService* service, task_t owningTask, void* securityID, UInt32 type,
                                      OSDictionary* properties, IOUserClient** handler);

// The task a connection was opened for (not retained).
task_t connectionTask(IOUserClient* connection);

// registerInterest for a task's notification, whose handler only queues each message for the task and never
// blocks: messages reach it on the sender's thread, in the order sent, without the kernel's message thread.
IONotifier* registerTaskInterest(IOService* service, const OSSymbol* typeOfInterest, IOServiceInterestHandler handler,
                                 void* target, void* ref);

}  // namespace Kernel
