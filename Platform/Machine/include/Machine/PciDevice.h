// The seam between the emulated PCI bus and the devices plugged into it (the emulated box, test devices).
#pragma once

#include <cstddef>
#include <cstdint>

namespace Machine {

// What the bus offers a device: its interrupt line (MSI) and bus-master access to host memory by bus address.
class PciBusPort {
public:
    virtual ~PciBusPort() = default;
    // Level of the device's interrupt: raised while the device has an unacknowledged, enabled cause.
    // Never called with the device's own lock held.
    virtual void setInterruptLevel(bool raised) = 0;
    // Bus-master transfers. Addresses are synthetic bus addresses handed out by DMA commands; an address outside
    // a prepared window fails (false) and is logged by the bus.
    virtual bool dmaRead(uint64_t busAddress, void* destination, size_t length) = 0;
    virtual bool dmaWrite(uint64_t busAddress, const void* source, size_t length) = 0;
    virtual bool busMasterEnabled() const = 0;
};

// A device model: configuration space, BARs, and what it does when the machine starts and stops.
class PciDevice {
public:
    virtual ~PciDevice() = default;

    virtual uint32_t configRead32(uint32_t offset) = 0;
    virtual void configWrite32(uint32_t offset, uint32_t value) = 0;

    // Size of a BAR in bytes, 0 when absent.
    virtual uint64_t barSize(int bar) const = 0;
    // Register BARs: each 32-bit access has the device's side effects. Offsets are checked by the device.
    virtual uint32_t barRead32(int bar, uint64_t offset) = 0;
    virtual void barWrite32(int bar, uint64_t offset, uint32_t value) = 0;
    // Memory BARs: a real mapping of the device's memory (nullptr for register BARs).
    virtual void* barMemory(int bar) = 0;

    // The bus plugs the device in (power-up) and out (machine stop or hot unplug).
    virtual void attach(PciBusPort& port) = 0;
    virtual void detach() = 0;
};

}  // namespace Machine
