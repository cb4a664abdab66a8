// A box on the bus with some of its configuration dwords or BAR0 registers answering values of the test's choice,
// for identifications the emulated hardware never presents, and a record of BAR0 accesses for orders of access.
#pragma once

#include <map>
#include <mutex>
#include <utility>
#include <vector>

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
        record(bar, 'r', offset);
        auto found = bar0.find(offset);
        return bar == 0 && found != bar0.end() ? found->second : m_box.barRead32(bar, offset);
    }
    void barWrite32(int bar, uint64_t offset, uint32_t value) override
    {
        record(bar, 'w', offset);
        m_box.barWrite32(bar, offset, value);
    }
    void* barMemory(int bar) override { return m_box.barMemory(bar); }
    void attach(Machine::PciBusPort& port) override { m_box.attach(port); }
    void detach() override { m_box.detach(); }

    // From now on BAR0 accesses are recorded as {'r' or 'w', offset}, in order.
    void startRecording()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_accesses.clear();
        m_recording = true;
    }
    std::vector<std::pair<char, uint64_t>> stopRecording()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_recording = false;
        return std::move(m_accesses);
    }

private:
    void record(int bar, char kind, uint64_t offset)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (bar == 0 && m_recording) {
            m_accesses.emplace_back(kind, offset);
        }
    }

    Emulator::Box& m_box;
    std::mutex m_lock;
    bool m_recording = false;
    std::vector<std::pair<char, uint64_t>> m_accesses;
};

}  // namespace QuarnheimTest
