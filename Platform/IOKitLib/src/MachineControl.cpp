// The program's requests to its machine, through its transport: embedded, the machine in this process; remote, the
// kernel host daemon's.
#include "Process.h"

#include <IOKitLib/MachineControl.h>
#include <IOKitLib/MachineRequest.h>

namespace IOKitLib {

namespace {

thread_local int32_t t_lastResult = 0;

}  // namespace

int32_t requestMachine(const MachineRequest& request, int32_t& result)
{
    t_lastResult = Process::get().transport().controlMachine(request, result);
    return t_lastResult;
}

}  // namespace IOKitLib

namespace {

bool request(IOKitLib::MachineRequest::Kind kind, std::vector<int32_t> arguments = {})
{
    int32_t result = -1;
    return IOKitLib::requestMachine({kind, std::move(arguments), {}}, result) == 0;
}

}  // namespace

bool HL40MachinePowerCycleBoxes(void)
{
    return request(IOKitLib::MachineRequest::PowerCycleAll);
}

bool HL40MachinePowerCycleBox(int32_t box)
{
    return request(IOKitLib::MachineRequest::PowerCycle, {box});
}

bool HL40MachineRemoveBox(int32_t box)
{
    return request(IOKitLib::MachineRequest::Remove, {box});
}

int32_t HL40MachineLastResult(void)
{
    return IOKitLib::t_lastResult;
}
