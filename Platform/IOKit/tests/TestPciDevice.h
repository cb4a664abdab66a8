// A small PCI device for the bus tests: a register BAR with a scratch register, an interrupt raise and
// acknowledge and a DMA engine, a memory BAR, and an MSI capability.
#pragma once

#include <Machine/PciDevice.h>

#include <atomic>
#include <mutex>
#include <vector>

class TestPciDevice : public Machine::PciDevice {
public:
    static constexpr uint32_t kVendor = 0x1234, kDevice = 0x5678;
    static constexpr uint64_t kRegisterBarSize = 0x100, kMemoryBarSize = 0x10000;
    // Registers of BAR0.
    enum : uint32_t {
        kScratch = 0x00,
        kRaise = 0x04,        // write: the interrupt line goes up
        kAcknowledge = 0x08,  // write: it goes down
        kDmaAddressLow = 0x10,
        kDmaAddressHigh = 0x14,
        kDmaLength = 0x18,
        kDmaCommand = 0x1C,   // write 1: host memory into the DMA buffer; 2: the buffer into host memory
        kDmaStatus = 0x20,    // 1 after a transfer that worked, 2 after one that failed
        kWrites = 0x24,       // how many register writes the device took
    };
    static constexpr uint32_t kMsiOffset = 0x50;

    uint32_t configRead32(uint32_t offset) override;
    void configWrite32(uint32_t offset, uint32_t value) override;
    uint64_t barSize(int bar) const override;
    uint32_t barRead32(int bar, uint64_t offset) override;
    void barWrite32(int bar, uint64_t offset, uint32_t value) override;
    void* barMemory(int bar) override;
    void attach(Machine::PciBusPort& port) override;
    void detach() override;

    Machine::PciBusPort* port() const { return m_port; }
    void setLevel(bool raised);
    // What the DMA engine moves.
    std::vector<unsigned char> dmaBuffer;
    std::atomic<int> attaches{0}, detaches{0};

private:
    void runDma(uint32_t command);

    std::mutex m_lock;
    Machine::PciBusPort* m_port = nullptr;
    uint32_t m_command = 0;
    uint32_t m_bar[2] = {};
    uint32_t m_msi[4] = {};
    uint32_t m_registers[16] = {};
    std::vector<unsigned char> m_memory = std::vector<unsigned char>(kMemoryBarSize);
};
