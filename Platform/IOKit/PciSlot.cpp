// A slot of the PCI bus: guarded device access, the interrupt line, and bus-master DMA through the bus
// address space.
#include "PciSlot.h"

#include "BusAddressSpace.h"

#include <IOKit/IOLib.h>

namespace Kernel {

// Accesses hold the lock shared and so run side by side. Presence is tested under it, so an access
// that saw the device there finishes before remove() returns, and a later one gets all ones.
uint32_t PciSlot::configRead32(uint32_t offset)
{
    std::shared_lock<std::shared_mutex> guard(access);
    return present ? device.configRead32(offset) : 0xFFFFFFFFu;
}

void PciSlot::configWrite32(uint32_t offset, uint32_t value)
{
    std::shared_lock<std::shared_mutex> guard(access);
    if (present)
        device.configWrite32(offset, value);
}

uint32_t PciSlot::barRead32(int bar, uint64_t offset)
{
    std::shared_lock<std::shared_mutex> guard(access);
    return present ? device.barRead32(bar, offset) : 0xFFFFFFFFu;
}

void PciSlot::barWrite32(int bar, uint64_t offset, uint32_t value)
{
    std::shared_lock<std::shared_mutex> guard(access);
    if (present)
        device.barWrite32(bar, offset, value);
}

uint64_t PciSlot::barSize(int bar)
{
    std::shared_lock<std::shared_mutex> guard(access);
    return present ? device.barSize(bar) : 0;
}

void* PciSlot::barMemory(int bar)
{
    std::shared_lock<std::shared_mutex> guard(access);
    return present ? device.barMemory(bar) : nullptr;
}

void PciSlot::remove()
{
    // The flag falls before the exclusive lock is asked for: accesses that start meanwhile are
    // turned away, and the lock waits just for those already running.
    present = false;
    std::unique_lock<std::shared_mutex> drained(access);
}

void PciSlot::setNub(IOPCIDevice* device)
{
    // deliver() reads and retains the nub under this same lock, so clearing it here cannot fall
    // between those two steps.
    std::lock_guard<std::mutex> guard(lineLock);
    nub = device;
}

bool PciSlot::lineRaised()
{
    std::lock_guard<std::mutex> guard(lineLock);
    // A removed device keeps its stored level but no longer counts as raising the line.
    return level && present;
}

void PciSlot::setInterruptLevel(bool raised)
{
    bool rising;
    {
        std::lock_guard<std::mutex> guard(lineLock);
        // Just a change from low to high delivers: the levels true, true, false, true send two
        // interrupts.
        rising = raised && !level;
        level = raised;
    }
    // lineLock is dropped by now, since deliver() takes that non-recursive mutex itself.
    if (rising)
        deliver();
}

void PciSlot::deliver()
{
    IOPCIDevice* target;
    {
        std::lock_guard<std::mutex> guard(lineLock);
        target = present ? nub : nullptr;
        // The slot's pointer holds no reference, so this one keeps the nub alive after the lock is
        // gone.
        if (target)
            target->retain();
    }
    if (!target)
        return;
    // The upper half of this dword is the capability's message control word, with the enable bit
    // lowest: 0x00010005 >> 16 & 1 is 1.
    bool msi = msiOffset && (configRead32(msiOffset) >> 16 & 1);
    if (msi)
        target->causeInterrupt(msiSource);
    else if (!(configRead32(kIOPCIConfigCommand) & kIOPCICommandInterruptDisable))
        target->causeInterrupt(0);
    target->release();
}

bool PciSlot::busMasterEnabled() const
{
    return const_cast<PciSlot*>(this)->configRead32(kIOPCIConfigCommand) & kIOPCICommandBusMaster;
}

bool PciSlot::dmaRead(uint64_t busAddress, void* destination, size_t length)
{
    const DmaPiece piece{busAddress, static_cast<uint8_t*>(destination), length};
    // The move has one piece, so any count but 1 is a failure, the 0 of a refused move included.
    return dmaMove(&piece, 1, true) == 1;
}

bool PciSlot::dmaWrite(uint64_t busAddress, const void* source, size_t length)
{
    const DmaPiece piece{busAddress, static_cast<uint8_t*>(const_cast<void*>(source)), length};
    return dmaMove(&piece, 1, false) == 1;
}

// Bus mastering is checked once for the whole move.
size_t PciSlot::dmaMove(const DmaPiece* pieces, size_t count, bool toDevice)
{
    // The log line below reads pieces[0], which an empty move does not have.
    if (count == 0)
        return 0;
    // Configuration reads of a removed device give all ones, which would pass for bus mastering
    // enabled, so presence is tested first.
    if (!present || !busMasterEnabled()) {
        IOLog("%s: DMA %s at bus address 0x%llx without bus mastering\n", name.c_str(), toDevice ? "read" : "write",
              static_cast<unsigned long long>(pieces[0].busAddress));
        return 0;
    }
    return BusAddressSpace::get().transfer(name.c_str(), pieces, count, toDevice);
}

}  // namespace Kernel
