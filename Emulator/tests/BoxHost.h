// Test support: a bus port that records the interrupt line, and a host that drives a box
// through BAR0 and the serial register interface the way the board driver does.
#pragma once

#include "Emulator/Box.h"

#include "Machine/Clock.h"
#include "Machine/Log.h"
#include "Machine/PciDevice.h"

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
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
// Genlock, timecode, UART.
constexpr uint32_t GenlockAcknowledge = 0x110, GenlockFlywheel = 0x108, GenlockPreload = 0x104,
                   GenlockReference = 0x10C, GenlockStatus = 0x014, Timecode1 = 0x7D0, Timecode2 = 0x7D8,
                   TimecodeStatus = 0x7E0, Uart = 0x980;
// Colour lookup ports: red (with the bypass), green, blue.
constexpr uint32_t RedLookup = 0x824, GreenLookup = 0x828, BlueLookup = 0x82C;
// GP-DMA.
constexpr uint32_t GpDmaCommand = 0x300, GpDmaStatus = 0x31C, GpDmaBoardAddress = 0x304, GpDmaLines = 0x314,
                   GpDmaListLow = 0x308, GpDmaListHigh = 0x30C, GpDmaListLength = 0x310;
// Video DMA: write engine, main and secondary read engines; input selection.
constexpr uint32_t WriteAddress = 0x588, WriteControl = 0x580, WriteControl2 = 0x584, WriteTimeStamp = 0x914,
                   InputSelection = 0x780, MainAddress = 0x408, MainControl = 0x400, MainEnable = 0x404,
                   MainColour1 = 0x410, MainColour2 = 0x414, SecondaryAddress = 0x388, SecondaryControl = 0x380,
                   SecondaryEnable = 0x384;
// Audio DMA.
constexpr uint32_t AudioReadAddress = 0x284, AudioReadControl = 0x280, AudioWriteAddress = 0x204,
                   AudioWriteControl = 0x200, AudioTimeStamp = 0x900;
// Scaler.
constexpr uint32_t ScalerSource = 0x61C, ScalerFill2 = 0x628, ScalerWindow = 0x614, ScalerFrame = 0x618,
                   ScalerSourceControl = 0x610, ScalerFill1 = 0x62C, ScalerCompletions = 0x648,
                   ScalerFree = 0x64C, ScalerHZoom = 0x630, ScalerHStep = 0x658, ScalerPhase = 0x638,
                   ScalerVZoom = 0x634, ScalerVStep = 0x65C, ScalerDestination = 0x604,
                   ScalerDestinationHeight = 0x608, ScalerDestinationControl = 0x600;
}

class TestPort : public Machine::PciBusPort {
public:
    void setInterruptLevel(bool raised) override;
    // Bus-master access to the host buffers mapped below; anything else fails.
    bool dmaRead(uint64_t busAddress, void* destination, size_t length) override;
    bool dmaWrite(uint64_t busAddress, const void* source, size_t length) override;
    bool busMasterEnabled() const override { return true; }

    // Host memory for the box's DMA: the buffer (which must outlive its mapping) gets a bus address above 4 GB,
    // with a gap after it so that an overrun fails.
    uint64_t mapHost(std::vector<uint8_t>& buffer);

    std::atomic<bool> level{false};
    std::atomic<int> raises{0};
    // Runs on the thread that changes the line, as the bus's interrupt delivery would.
    std::function<void(bool)> onLevel;
    // Runs on the thread that moves DMA data, before each piece moves.
    std::function<void()> onDma;

private:
    uint8_t* resolve(uint64_t busAddress, size_t length);

    std::mutex m_lock;
    std::map<uint64_t, std::vector<uint8_t>*> m_host;
    uint64_t m_nextBus = uint64_t(1) << 33;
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

// The serial flash's SPI chip select.
constexpr uint8_t kFlash = 16;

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

    // Serial flash at chip select kFlash.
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
