// Test support for the hardware layer: an emulated box on a test bus port with its BAR0 mapped as a device window,
// and the register file and serial buses built on it as the board driver builds them.
#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <Emulator/Box.h>
#include <Emulator/Boxes.h>
#include <Emulator/EepromImage.h>
#include <Emulator/FirmwareImage.h>
#include <Machine/Clock.h>
#include <Machine/DeviceWindow.h>
#include <Machine/Log.h>
#include <Machine/PciDevice.h>

#include "Dravo.h"
#include "I2C.h"
#include "SPI.h"
#include "SRI.h"

namespace QuarnheimTest {

// What the bus offers the box: the line is only recorded.
class TestPort : public Machine::PciBusPort {
public:
    void setInterruptLevel(bool) override {}
    bool dmaRead(uint64_t, void*, size_t) override { return false; }
    bool dmaWrite(uint64_t, const void*, size_t) override { return false; }
    bool busMasterEnabled() const override { return true; }
};

// BAR0 of a box as the platform maps it: an inaccessible range whose 32-bit accesses reach the box.
class Bar0Window : public Machine::DeviceWindow {
public:
    explicit Bar0Window(Emulator::Box& box);
    ~Bar0Window() override;
    Bar0Window(const Bar0Window&) = delete;
    Bar0Window& operator=(const Bar0Window&) = delete;

    uint32_t read32(uint64_t offset) override { return m_box.barRead32(0, offset); }
    void write32(uint64_t offset, uint32_t value) override { m_box.barWrite32(0, offset, value); }
    volatile UInt32* base() const { return static_cast<volatile UInt32*>(m_base); }

private:
    Emulator::Box& m_box;
    void* m_base;
};

// A powered box (virtual time, auto-advance) with the register file, SRI, I2C and SPI of the driver on it. The
// test thread counts as a machine thread, so time moves only while it waits.
class BoardTest : public ::testing::Test {
protected:
    BoardTest();
    ~BoardTest() override;

    // Replaces the box by one made from `config`.
    void useBox(const Emulator::BoxConfig& config);
    static Emulator::BoxConfig preset(const char* name);
    // The register file and buses (re)built on the current box.
    void bringUpBuses();

    Emulator::Box& box() { return *m_box; }

    Machine::Log::Capture m_log;
    com_velnor_kdt_Quarnheim::Dravo m_dravo;
    com_velnor_kdt_Quarnheim::SRI m_sri;
    com_velnor_kdt_Quarnheim::I2C m_i2c;
    com_velnor_kdt_Quarnheim::SPI m_spi;

private:
    void attach(std::unique_ptr<Emulator::Box> box);
    void detach();

    Machine::Clock::ThreadScope m_machineThread;
    TestPort m_port;
    std::unique_ptr<Emulator::Box> m_box;
    std::unique_ptr<Bar0Window> m_window;
};

}  // namespace QuarnheimTest
