// A BAR0 window whose registers read what a test puts there and record what the driver writes, with the register
// file on it: for exact register sequences and states the emulated box does not produce on demand.
#pragma once

#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <Machine/DeviceWindow.h>
#include <Machine/Log.h>

#include "Dravo.h"

namespace QuarnheimTest {

class FakeRegisterWindow : public Machine::DeviceWindow {
public:
    static constexpr size_t kSize = 0x1000;

    FakeRegisterWindow();
    ~FakeRegisterWindow() override;
    FakeRegisterWindow(const FakeRegisterWindow&) = delete;
    FakeRegisterWindow& operator=(const FakeRegisterWindow&) = delete;

    uint32_t read32(uint64_t offset) override;
    // A write is recorded and then reads back, as a plain word would.
    void write32(uint64_t offset, uint32_t value) override;

    volatile UInt32* base() const { return static_cast<volatile UInt32*>(m_base); }
    void setRegister(int reg, uint32_t value);
    // {register, value} of each write since the last call, in order.
    std::vector<std::pair<int, uint32_t>> takeWrites();
    // The writes of one register among them.
    static std::vector<uint32_t> valuesOf(const std::vector<std::pair<int, uint32_t>>& writes, int reg);

private:
    void* m_base;
    std::mutex m_lock;
    std::map<uint64_t, uint32_t> m_words;
    std::vector<std::pair<int, uint32_t>> m_writes;
};

// The register file attached to a fresh fake window.
class FakeRegisterTest : public ::testing::Test {
protected:
    FakeRegisterTest() { m_dravo.init(m_window.base(), FakeRegisterWindow::kSize); }
    ~FakeRegisterTest() override { m_dravo.init(nullptr, 0); }

    Machine::Log::Capture m_log;
    FakeRegisterWindow m_window;
    com_velnor_kdt_Quarnheim::Dravo m_dravo;
};

}  // namespace QuarnheimTest
