// Test support: a bus port that records the interrupt line, and a host that drives a box
// through BAR0 and the serial register interface the way the board driver does.
#pragma once

#include "Emulator/Box.h"

#include "Machine/Clock.h"
#include "Machine/Log.h"
#include "Machine/PciDevice.h"

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace EmulatorTest {

using Machine::Time;
using Machine::kNanosPerMicro;
using Machine::kNanosPerMilli;
using Machine::kNanosPerSecond;

// BAR0 offsets, from the hardware documentation.
namespace Offset {
constexpr uint32_t BoardConfiguration = 0x000, FpgaVersion = 0x008, GpioData = 0x020, GpioControl = 0x024,
                   BoardIdentification = 0x030, BoardControl = 0x018, PciErrorCounter = 0x078,
                   InterruptStatus = 0x080, InterruptEnable = 0x084, InterruptAcknowledge = 0x088,
                   GenlockControl = 0x100, TickPeriod = 0x184, TickCounter = 0x188, TickLoadStrobe = 0x18C,
                   TickLoadValue = 0x190, MemoryWindow = 0x028, Scratch = 0x004, SriAddress = 0x880,
                   SriControl = 0x884, SriData = 0x888, SriFree = 0x890;
}

class TestPort : public Machine::PciBusPort {
public:
    void setInterruptLevel(bool raised) override;
    bool dmaRead(uint64_t, void*, size_t) override { return false; }
    bool dmaWrite(uint64_t, const void*, size_t) override { return false; }
    bool busMasterEnabled() const override { return true; }

    std::atomic<bool> level{false};
    std::atomic<int> raises{0};
    // Runs on the thread that changes the line, as the bus's interrupt delivery would.
    std::function<void(bool)> onLevel;
};

using LogCapture = Machine::Log::Capture;

// Virtual time for the whole test program.
void useVirtualTime();
void advance(Time delta);

// A box attached to a test port with memory space enabled, as the driver finds it after probing.
struct AttachedBox {
    explicit AttachedBox(const Emulator::BoxConfig& config = {});
    explicit AttachedBox(std::unique_ptr<Emulator::Box> made);
    ~AttachedBox();
    Emulator::Box& operator*() { return *box; }
    Emulator::Box* operator->() { return box.get(); }

    std::unique_ptr<Emulator::Box> box;
    TestPort port;
};

// What the board driver does over BAR0: registers, the serial FIFO protocol, I2C, SPI and flash instructions.
class Host {
public:
    explicit Host(Emulator::Box& box) : m_box(box) {}

    uint32_t read(uint32_t offset) { return m_box.barRead32(0, offset); }
    void write(uint32_t offset, uint32_t value) { m_box.barWrite32(0, offset, value); }

    // Waits until the serial FIFO has carried out everything queued.
    void drain();
    bool sriWrite(uint16_t address, uint8_t data);
    std::optional<uint8_t> sriRead(uint16_t address);

    bool i2cWrite(uint8_t device, uint8_t reg, const std::vector<uint8_t>& bytes);
    std::optional<std::vector<uint8_t>> i2cRead(uint8_t device, uint8_t reg, int count, bool repeatedStart = false);

    bool spiOpen(uint8_t chipSelect);
    bool spiClose(uint8_t chipSelect);
    bool spiWrite(const std::vector<uint8_t>& bytes);
    std::optional<std::vector<uint8_t>> spiRead(size_t count);
    // One chip-select cycle: the instruction bytes, then `readCount` bytes read or `data` written.
    std::optional<std::vector<uint8_t>> spiCommand(uint8_t chipSelect, const std::vector<uint8_t>& instruction,
                                                   size_t readCount = 0, const std::vector<uint8_t>& data = {});

    // Serial flash at chip select 16.
    uint8_t flashStatus();
    void flashWriteEnable();
    void flashWaitIdle();
    void flashPageProgram(uint32_t address, const std::vector<uint8_t>& data);
    void flashSectorErase(uint32_t address);
    void flashWriteStatus(uint8_t status);
    std::vector<uint8_t> flashFastRead(uint32_t address, size_t count);

private:
    Emulator::Box& m_box;
};

}  // namespace EmulatorTest
