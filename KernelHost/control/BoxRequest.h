// The kernel host's own requests to its machine, as a program's transport carries them (IOKitLib::MachineRequest):
// the boxes', which name presets, inputs and video standards. The program's side makes them (BoxControl.cpp), the
// kernel host's side carries them out with the platform's (MachineRequests.cpp), embedded or for the daemon's server.
#pragma once

#include <IOKitLib/MachineRequest.h>

namespace KernelHost {

enum class BoxRequest : uint32_t {
    Attach = IOKitLib::MachineRequest::kFirstHostKind,  // name: the preset
    GenlockReference,                                   // arguments: box, standard (-1: none)
    InputSignal,                                        // arguments: box, input (0 analog, 1 SDI, 2 HDMI), standard
    Last = InputSignal
};

class Machine;

// Whether `kind` names a request the kernel host carries out: the platform's or its own.
bool knownMachineRequest(uint32_t kind);
// Carries the request out on the machine, with `result` a new box's number; false for an unknown box, preset or
// value, or a request without its arguments.
bool carryOut(Machine& machine, const IOKitLib::MachineRequest& request, int32_t& result);

}  // namespace KernelHost
