// A request of the program to the machine it runs on, as its transport carries it: the platform's own
// (<IOKitLib/MachineControl.h>: the devices on the bus power-cycled or pulled out) and those the kernel host defines
// for what it emulates, which the transport carries without reading them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace IOKitLib {

struct MachineRequest {
    // The platform's requests; the kernel host numbers its own from kFirstHostKind on.
    enum Kind : uint32_t { PowerCycleAll = 1, PowerCycle, Remove };
    static constexpr uint32_t kFirstHostKind = 0x100;
    static constexpr size_t kMaxArguments = 4;

    uint32_t kind = PowerCycleAll;
    std::vector<int32_t> arguments;  // the device's number first, where the request concerns one
    std::string name;
};

// Carries the request through the program's transport: embedded, to the machine in this process; remote, to the
// kernel host daemon's. kIOReturnSuccess when done, with `result` the request's answer (a new device's number).
int32_t requestMachine(const MachineRequest& request, int32_t& result);

}  // namespace IOKitLib
