// Controls of the embedded kernel host that only a program running it (or a test) has: tasks with other
// credentials, their death, and the host's end.
#pragma once

#include <IOKit/IOKitLib.h>

#include <sys/types.h>

namespace IOKitLib::Embedded {

// A new task of this program with the given uid (0 is the administrator): a task port for IOServiceOpen and
// IOConnectMapMemory, let go with IOObjectRelease. MACH_PORT_NULL when the transport is not embedded.
task_port_t createTask(uid_t uid);

// The task dies as a process would: each of its open connections is closed once (clientDied), its mappings
// go and its memory is out of the kernel's reach; its connections' names stay valid and answer
// kIOReturnNotOpen. kIOReturnBadArgument for a name that is no task made by createTask or mach_task_self.
kern_return_t killTask(task_port_t task);

// Shuts the kernel host down now, when the first IOKit call of this program booted it (it goes down at exit
// otherwise); nothing when the machine was booted by someone else, a test fixture say. No IOKit call may follow.
void shutdownHost();

}  // namespace IOKitLib::Embedded
