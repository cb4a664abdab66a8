// The machine's emulated PCI bus: device models plug in (the emulated box, test devices), each gets a slot
// with its interrupt line and bus-master access, and an IOPCIDevice nub that drivers match.
#pragma once

#include <IOKit/pci/IOPCIDevice.h>
#include <Machine/PciDevice.h>

#include <memory>
#include <string>
#include <vector>

namespace Kernel {

class PciBus {
public:
    // Publishes the bus ("IOPCIBridge", under IOResources); the kernel must be booted.
    PciBus();
    // Detaches every device still plugged in; run it after the kernel has shut down (drivers stopped).
    ~PciBus();
    PciBus(const PciBus&) = delete;
    PciBus& operator=(const PciBus&) = delete;

    // Plugs `device` (which must outlive its slot) into the next slot: assigns its BARs, powers it up and
    // publishes its nub for matching. `name` starts the bus's log lines about it. Null when the bus is gone.
    IOPCIDevice* plug(Machine::PciDevice& device, const std::string& name);
    // Surprise removal: from now on the device reads all ones, ignores writes, raises no interrupt and its DMA
    // fails; its nub is terminated (synchronously) and the device detached.
    void unplug(IOPCIDevice* nub);

    std::vector<IOPCIDevice*> devices() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

}  // namespace Kernel
