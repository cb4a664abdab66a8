// A device on the PCI bus as drivers see it: configuration space, its memory BARs (BAR0 registers reached
// through OSReadLittleInt32/OSWriteLittleInt32, memory BARs as plain mappings), bus mastering and interrupts
// (index 0 the interrupt pin, index 1 message-signalled when the device offers MSI). Drivers match it with
// "IOPCIMatch", "IOPCIPrimaryMatch" or "IOPCISecondaryMatch" ("0xDDDDVVVV" words, each with an optional
// "&0xMASK") and "IOPCIClassMatch".
#pragma once

#include <IOKit/IODeviceMemory.h>
#include <IOKit/IOService.h>

#include <memory>

// Configuration space.
enum {
    kIOPCIConfigVendorID = 0x00,
    kIOPCIConfigDeviceID = 0x02,
    kIOPCIConfigCommand = 0x04,
    kIOPCIConfigStatus = 0x06,
    kIOPCIConfigRevisionID = 0x08,
    kIOPCIConfigClassCode = 0x09,
    kIOPCIConfigBaseAddress0 = 0x10,
    kIOPCIConfigBaseAddress1 = 0x14,
    kIOPCIConfigBaseAddress2 = 0x18,
    kIOPCIConfigBaseAddress3 = 0x1C,
    kIOPCIConfigBaseAddress4 = 0x20,
    kIOPCIConfigBaseAddress5 = 0x24,
    kIOPCIConfigSubSystemVendorID = 0x2C,
    kIOPCIConfigSubSystemID = 0x2E,
    kIOPCIConfigCapabilitiesPtr = 0x34,
    kIOPCIConfigInterruptLine = 0x3C,
    kIOPCIConfigInterruptPin = 0x3D,
};

// Bits of the command register.
enum {
    kIOPCICommandIOSpace = 0x0001,
    kIOPCICommandMemorySpace = 0x0002,
    kIOPCICommandBusMaster = 0x0004,
    kIOPCICommandInterruptDisable = 0x0400,
};

// Capability identifiers.
enum {
    kIOPCIPowerManagementCapability = 0x01,
    kIOPCIMSICapability = 0x05,
};

namespace Kernel {
struct PciSlot;
}

class IOPCIDevice : public IOService {
    OSDeclareDefaultStructors(IOPCIDevice);

public:
    // Configuration space; a device that left the bus reads all ones and ignores writes.
    UInt32 configRead32(IOByteCount offset);
    UInt16 configRead16(IOByteCount offset);
    UInt8 configRead8(IOByteCount offset);
    void configWrite32(IOByteCount offset, UInt32 data);
    void configWrite16(IOByteCount offset, UInt16 data);
    void configWrite8(IOByteCount offset, UInt8 data);

    // Command register bits; each returns the previous state.
    bool setMemoryEnable(bool enable);
    bool setBusMasterEnable(bool enable);
    bool setIOEnable(bool enable, bool exclusive = false);

    // The capability's identifier word when the device has it (its offset in *offset), else 0.
    UInt32 findPCICapability(UInt32 capabilityID, IOByteCount* offset = nullptr);

    // The device's BARs: index 0 is the first BAR present. The descriptors belong to the device.
    UInt32 getDeviceMemoryCount();
    IODeviceMemory* getDeviceMemoryWithIndex(unsigned int index);
    IODeviceMemory* getDeviceMemoryWithRegister(UInt8 reg);
    // Into the kernel: a register BAR becomes an inaccessible range that the byte-order accessors reach; a
    // memory BAR the device's memory itself.
    IOMemoryMap* mapDeviceMemoryWithIndex(unsigned int index, IOOptionBits options = 0);
    IOMemoryMap* mapDeviceMemoryWithRegister(UInt8 reg, IOOptionBits options = 0);

    UInt8 getBusNumber() const { return 0; }
    UInt8 getDeviceNumber() const { return m_deviceNumber; }
    UInt8 getFunctionNumber() const { return 0; }

    IOReturn registerInterrupt(int source, OSObject* target, IOInterruptAction handler,
                               void* refCon = nullptr) override;
    IOReturn unregisterInterrupt(int source) override;
    // Enabling the message-signalled source programs the device's MSI capability.
    IOReturn enableInterrupt(int source) override;

    bool matchPropertyTable(OSDictionary* table, SInt32* score) override;

    // The bus's side: the slot the device sits in.
    bool initWithSlot(std::shared_ptr<Kernel::PciSlot> slot, UInt8 deviceNumber);
    Kernel::PciSlot& slot() const { return *m_slot; }

protected:
    void free() override;

private:
    static void pinInterrupt(OSObject* target, void* refCon, IOService* nub, int source);
    UInt16 setCommandBits(UInt16 bits, bool enable);

    std::shared_ptr<Kernel::PciSlot> m_slot;
    UInt8 m_deviceNumber;
    OSArray* m_deviceMemory;  // IODeviceMemory of each BAR present
    IOInterruptAction m_pinHandler;
    OSObject* m_pinTarget;
    void* m_pinRefCon;
};
