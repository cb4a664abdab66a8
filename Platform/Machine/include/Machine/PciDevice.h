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

    // One piece of a move: `length` bytes between a bus address and the device's own memory.
    struct DmaPiece {
        uint64_t busAddress;
        uint8_t* device;
        size_t length;
    };
    // Moves the pieces in order, from host memory into the device's (`toDevice`) or back, as dmaRead or dmaWrite
    // would one by one, up to the first that fails: its index, or `count` when all moved. A bus may check bus
    // mastering and take its locks once for the whole move.
    virtual size_t dmaMove(const DmaPiece* pieces, size_t count, bool toDevice)
    {
        for (size_t i = 0; i < count; i++) {
            const DmaPiece& piece = pieces[i];
            if (!(toDevice ? dmaRead(piece.busAddress, piece.device, piece.length)
                           : dmaWrite(piece.busAddress, piece.device, piece.length)))
                return i;
        }
        return count;
    }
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
