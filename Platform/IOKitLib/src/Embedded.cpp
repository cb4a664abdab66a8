// Controls of the embedded kernel host.
#include "Process.h"
#include "TaskPort.h"

#include <IOKitLib/Embedded.h>
#include <IOKitLib/TaskControl.h>

namespace IOKitLib::Embedded {

namespace {

// Null when the process runs on a transport that does not offer TaskControl; the callers below
// check for that.
TaskControl* embeddedTransport()
{
    return dynamic_cast<TaskControl*>(&Process::get().transport());
}

}  // namespace

task_port_t createTask(uid_t uid)
{
    TaskControl* transport = embeddedTransport();
    if (!transport)
        return MACH_PORT_NULL;
    TaskName task = transport->createTask(uid);
    // The port carries its own way to give the task back. The lambda holds a plain pointer, so the
    // transport must outlive it.
    return Process::get().handles().add(
        std::make_shared<TaskPort>(task, [transport, task] { transport->releaseTask(task); }));
}

kern_return_t killTask(task_port_t task)
{
    TaskControl* transport = embeddedTransport();
    std::shared_ptr<TaskPort> port = Process::get().handles().find<TaskPort>(task);
    if (!transport || !port)
        return kIOReturnBadArgument;
    // Only the task is killed; its name stays in the handle table until released.
    return transport->killTask(port->task());
}

void shutdownHost()
{
    if (TaskControl* transport = embeddedTransport())
        transport->shutdown();
}

}  // namespace IOKitLib::Embedded
