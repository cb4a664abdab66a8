// The device window table behind the platform's register accessors.
#include "Machine/DeviceWindow.h"

#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace Machine {

namespace {

struct Entry {
    uintptr_t begin;
    uintptr_t end;
    DeviceWindow* window;
};

struct Table {
    std::shared_mutex mutex;  // shared while dispatching, so removal waits for accesses in flight
    std::vector<Entry> entries;
    std::atomic<size_t> count{0};
};

Table& table()
{
    static Table* instance = new Table;
    return *instance;
}

// With the table held shared: the window and offset of an address, if any.
DeviceWindow* find(Table& t, const volatile void* address, uint64_t& offset)
{
    uintptr_t a = reinterpret_cast<uintptr_t>(address);
    for (const Entry& e : t.entries) {
        if (a >= e.begin && a < e.end) {
            offset = a - e.begin;
            return e.window;
        }
    }
    return nullptr;
}

// Runs `use(window, offset)` for the window that holds the address, with the table held shared; false when
// no window does.
template <class Use>
bool withWindow(const volatile void* address, Use use)
{
    Table& t = table();
    if (t.count.load(std::memory_order_acquire) == 0)
        return false;
    std::shared_lock<std::shared_mutex> lock(t.mutex);
    uint64_t offset = 0;
    DeviceWindow* window = find(t, address, offset);
    if (!window)
        return false;
    use(*window, offset);
    return true;
}

}  // namespace

bool DeviceWindows::add(const volatile void* base, size_t size, DeviceWindow* window)
{
    Table& t = table();
    std::unique_lock<std::shared_mutex> lock(t.mutex);
    uintptr_t begin = reinterpret_cast<uintptr_t>(base);
    for (const Entry& e : t.entries)
        if (begin < e.end && e.begin < begin + size)
            return false;
    t.entries.push_back({begin, begin + size, window});
    t.count = t.entries.size();
    return true;
}

void DeviceWindows::remove(const volatile void* base)
{
    Table& t = table();
    std::unique_lock<std::shared_mutex> lock(t.mutex);
    std::erase_if(t.entries, [&](const Entry& e) { return e.begin == reinterpret_cast<uintptr_t>(base); });
    t.count = t.entries.size();
}

bool DeviceWindows::read32(const volatile void* address, uint32_t& value)
{
    return withWindow(address, [&](DeviceWindow& window, uint64_t offset) { value = window.read32(offset); });
}

bool DeviceWindows::write32(volatile void* address, uint32_t value)
{
    return withWindow(address, [&](DeviceWindow& window, uint64_t offset) { window.write32(offset, value); });
}

}  // namespace Machine
