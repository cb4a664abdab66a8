// A range of a device's memory (a PCI BAR): its bus address and length; only its device maps it.
#pragma once

#include <IOKit/IOMemoryDescriptor.h>

class IODeviceMemory : public IOMemoryDescriptor {
    OSDeclareDefaultStructors(IODeviceMemory);

public:
    virtual bool initWithRange(IOPhysicalAddress start, IOPhysicalLength length);

    IOReturn prepare(IODirection forDirection = kIODirectionNone) override;
    IOReturn complete(IODirection forDirection = kIODirectionNone) override;
    Range resolve() const override { return {nullptr, m_start, m_length}; }
    // Device memory is not host memory: no DMA command goes over it.
    bool isWired() const override { return false; }
    uint64_t fixedBusAddress() const override { return m_start; }

private:
    IOPhysicalAddress m_start;
};
