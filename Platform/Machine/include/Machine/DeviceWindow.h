// Address ranges that stand for device registers (a BAR0 mapping) and the table the platform accessors consult.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Machine {

// A register window: the range is kept inaccessible (PROT_NONE), so a stray plain dereference crashes at once,
// and the platform's 32-bit accessors dispatch reads and writes in it to the device with their side effects.
class DeviceWindow {
public:
    virtual ~DeviceWindow() = default;
    virtual uint32_t read32(uint64_t offset) = 0;
    virtual void write32(uint64_t offset, uint32_t value) = 0;
};

class DeviceWindows {
public:
    // The window must outlive its registration. False when the range overlaps a registered one.
    static bool add(const volatile void* base, size_t size, DeviceWindow* window);
    // Waits for accesses in flight to finish, so the window may be destroyed afterwards.
    static void remove(const volatile void* base);

    // True when the address lies in a window (the access was dispatched), false for plain memory.
    static bool read32(const volatile void* address, uint32_t& value);
    static bool write32(volatile void* address, uint32_t value);
};

}  // namespace Machine
