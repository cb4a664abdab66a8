// A program's requests to the machine, carried out: the platform's (every box power-cycled, one power-cycled or
// pulled out) and the kernel host's own for the boxes.
#include "BoxRequest.h"

#include <KernelHost/Machine.h>

#include <cstdint>

namespace KernelHost {

namespace {

using IOKitLib::MachineRequest;

// The request's argument `i`, or -1 when it has none there.
int32_t argument(const MachineRequest& request, size_t i)
{
    return i < request.arguments.size() ? request.arguments[i] : -1;
}

// The box the request concerns (its first argument) as the machine numbers boxes; none for a negative number.
size_t boxOf(const MachineRequest& request)
{
    int32_t box = argument(request, 0);
    return box < 0 ? SIZE_MAX : size_t(box);
}

bool carryOutBoxRequest(Machine& machine, const MachineRequest& request, int32_t& result)
{
    std::string error;
    switch (BoxRequest(request.kind)) {
    case BoxRequest::Attach:
        result = machine.attachBox(request.name, error);
        return result >= 0;
    case BoxRequest::GenlockReference:
        return request.arguments.size() == 2 && machine.setGenlockReference(boxOf(request), argument(request, 1));
    case BoxRequest::InputSignal: {
        int32_t input = argument(request, 1);
        return request.arguments.size() == 3 && input >= 0 && input <= 2 &&
               machine.setInputSignal(boxOf(request), Emulator::VideoInput(input), argument(request, 2));
    }
    }
    return false;
}

}  // namespace

bool knownMachineRequest(uint32_t kind)
{
    return (kind >= MachineRequest::PowerCycleAll && kind <= MachineRequest::Remove) ||
           (kind >= uint32_t(BoxRequest::Attach) && kind <= uint32_t(BoxRequest::Last));
}

bool carryOut(Machine& machine, const MachineRequest& request, int32_t& result)
{
    switch (request.kind) {
    case MachineRequest::PowerCycleAll:
        machine.powerCycleBoxes();
        return true;
    case MachineRequest::PowerCycle:
        return machine.powerCycleBox(boxOf(request));
    case MachineRequest::Remove:
        return machine.removeBox(boxOf(request));
    default:
        return knownMachineRequest(request.kind) && carryOutBoxRequest(machine, request, result);
    }
}

}  // namespace KernelHost
