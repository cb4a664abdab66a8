// One slot of the PCI bus: the device's port to the bus (interrupt line, bus mastering, DMA), guarded access
// to the device while it is on the bus, and the nub it is delivered to.
#pragma once

#include <IOKit/pci/IOPCIDevice.h>
#include <Machine/PciDevice.h>

#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <string>

namespace Kernel {

struct PciSlot : public Machine::PciBusPort {
    PciSlot(Machine::PciDevice& device, std::string name) : device(device), name(std::move(name)) {}

    // Device accesses; all ones (and writes dropped) once the device left the bus.
    uint32_t configRead32(uint32_t offset);
    void configWrite32(uint32_t offset, uint32_t value);
    uint32_t barRead32(int bar, uint64_t offset);
    void barWrite32(int bar, uint64_t offset, uint32_t value);
    uint64_t barSize(int bar);
    void* barMemory(int bar);

    // Takes the device off the bus; returns once no access to it is in flight.
    void remove();
    bool isPresent() const { return present.load(); }

    // Machine::PciBusPort.
    void setInterruptLevel(bool raised) override;
    bool dmaRead(uint64_t busAddress, void* destination, size_t length) override;
    bool dmaWrite(uint64_t busAddress, const void* source, size_t length) override;
    bool busMasterEnabled() const override;
    size_t dmaMove(const DmaPiece* pieces, size_t count, bool toDevice) override;

    // The interrupt source a raise goes to: MSI when enabled on the device, else the pin unless masked.
    void deliver();
    bool lineRaised();
    void setNub(IOPCIDevice* device);

    Machine::PciDevice& device;
    const std::string name;
    uint32_t msiOffset = 0;  // 0: no MSI capability
    int msiSource = -1;

private:
    std::atomic<bool> present{true};
    mutable std::shared_mutex access;  // accesses to the device hold it shared; removal exclusively
    std::mutex lineLock;
    bool level = false;
    IOPCIDevice* nub = nullptr;  // not retained: cleared before the nub goes
};

}  // namespace Kernel
