// A box on the bus with some of its configuration dwords or BAR0 registers answering values of the test's choice,
// for identifications the emulated hardware never presents.
#pragma once

#include <map>

#include <Emulator/Box.h>
#include <Machine/PciDevice.h>

namespace QuarnheimTest {

class OverrideDevice : public Machine::PciDevice {
public:
    explicit OverrideDevice(Emulator::Box& box) : m_box(box) {}

    std::map<uint32_t, uint32_t> config;  // configuration offset -> value
    std::map<uint64_t, uint32_t> bar0;    // BAR0 offset -> value
    bool withoutBar0 = false;

    uint32_t configRead32(uint32_t offset) override
    {
        auto found = config.find(offset);
        return found != config.end() ? found->second : m_box.configRead32(offset);
    }
    void configWrite32(uint32_t offset, uint32_t value) override { m_box.configWrite32(offset, value); }
    uint64_t barSize(int bar) const override { return bar == 0 && withoutBar0 ? 0 : m_box.barSize(bar); }
    uint32_t barRead32(int bar, uint64_t offset) override
    {
        auto found = bar0.find(offset);
        return bar == 0 && found != bar0.end() ? found->second : m_box.barRead32(bar, offset);
    }
    void barWrite32(int bar, uint64_t offset, uint32_t value) override { m_box.barWrite32(bar, offset, value); }
    void* barMemory(int bar) override { return m_box.barMemory(bar); }
    void attach(Machine::PciBusPort& port) override { m_box.attach(port); }
    void detach() override { m_box.detach(); }

private:
    Emulator::Box& m_box;
};

}  // namespace QuarnheimTest
