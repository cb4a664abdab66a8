// The device-window hook of the 32-bit register accessors.
#include <libkern/OSByteOrder.h>

#include <Machine/DeviceWindow.h>

bool libkern_device::read32(const volatile void* address, UInt32& value)
{
    return Machine::DeviceWindows::read32(address, value);
}

bool libkern_device::write32(volatile void* address, UInt32 value)
{
    return Machine::DeviceWindows::write32(address, value);
}
