// Test support for the drivers on the emulated machine: finding the board driver and its nubs, plugging boxes
// made for a test.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <Hl40Testing/MachineTest.h>

#include <Emulator/Boxes.h>
#include <Emulator/EepromImage.h>
#include <Emulator/FirmwareImage.h>
#include <IOKit/pci/IOPCIDevice.h>

#include "HL40Driver.h"
#include "OverrideDevice.h"

namespace QuarnheimTest {

class DriverTest : public Hl40Testing::MachineTest {
protected:
    std::string boxes() const override { return "standard"; }

    // The driver that started on box `index` (null when none did).
    IOService* boardDriver(size_t index = 0);
    com_velnor_kdt_HL40Driver* fullDriver(size_t index = 0);
    com_velnor_kdt_HL40SafetyDriver* safetyDriver(size_t index = 0);
    // The first nub of that class the driver of box `index` published.
    IOService* nub(const char* className, size_t index = 0);
    static std::vector<std::string> clientClasses(IOService* service);
    static std::string stringProperty(IORegistryEntry* entry, const char* key);

    // A box of the test's own making (with values of the test's choice where `device` says so), plugged into a
    // machine without boxes; the driver that took it, if any.
    IOService* plugBox(const Emulator::BoxConfig& config);
    OverrideDevice& lastDevice() { return *m_devices.back(); }
    Emulator::Box& lastBox() { return *m_boxes.back(); }
    // Set before plugBox to change what the device presents.
    std::function<void(OverrideDevice&)> m_tweakDevice;

    static Emulator::BoxConfig preset(const char* name) { return *Emulator::presetConfig(name, 0); }

    // Lets the signal paths' threads finish their passes and the serial FIFO carry out what they queued.
    void settle() { clock.advance(2 * Machine::kNanosPerSecond); }

private:
    std::vector<std::unique_ptr<Emulator::Box>> m_boxes;
    std::vector<std::unique_ptr<OverrideDevice>> m_devices;
};

}  // namespace QuarnheimTest
