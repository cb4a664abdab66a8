// The bus tests' device model.
#include "TestPciDevice.h"

// Models a PCI function with configuration space, a register file behind BAR0 and plain memory
// behind BAR1. Register writes are stored first and may then drive the interrupt line or run a DMA
// transfer through the attached port. One lock guards the register and configuration state, and it
// is released before the port is called. Without a port, interrupt changes do nothing and
// transfers fail.
uint32_t TestPciDevice::configRead32(uint32_t offset)
{
    std::lock_guard<std::mutex> guard(m_lock);
    switch (offset) {
    case 0x00:
        return kVendor | kDevice << 16;
    case 0x04:
        return m_command | 0x00100000;  // status: capability list
    case 0x08:
        return 0x04800001;  // class 04 80, revision 1
    case 0x10:
    case 0x14:
        return m_bar[(offset - 0x10) / 4];
    case 0x2C:
        return 0xBEEF0000 | kVendor;
    case 0x34:
        return kMsiOffset;
    case kMsiOffset:
    case kMsiOffset + 4:
    case kMsiOffset + 8:
    case kMsiOffset + 12:
        return m_msi[(offset - kMsiOffset) / 4] | (offset == kMsiOffset ? 0x05u : 0u);
    default:
        return 0;
    }
}

void TestPciDevice::configWrite32(uint32_t offset, uint32_t value)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // The command register keeps bits 0 to 2 and 10. BARs lose their low four bits, and the first
    // MSI dword keeps only its enable bit, 16.
    if (offset == 0x04)
        m_command = value & 0x0407;
    else if (offset == 0x10 || offset == 0x14)
        m_bar[(offset - 0x10) / 4] = value & ~0xFu;
    else if (offset >= kMsiOffset && offset < kMsiOffset + 16)
        m_msi[(offset - kMsiOffset) / 4] = offset == kMsiOffset ? (value & 0x10000) : value;
}

uint64_t TestPciDevice::barSize(int bar) const
{
    return bar == 0 ? kRegisterBarSize : bar == 1 ? kMemoryBarSize : 0;
}

uint32_t TestPciDevice::barRead32(int bar, uint64_t offset)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (bar != 0 || offset >= kRegisterBarSize)
        return 0xFFFFFFFF;
    // The 64 bytes of registers repeat through the 256-byte BAR: offset 0x44 gives 17 % 16 = 1,
    // the register at 0x04.
    return m_registers[offset / 4 % 16];
}

void TestPciDevice::barWrite32(int bar, uint64_t offset, uint32_t value)
{
    if (bar != 0 || offset >= sizeof m_registers)
        return;
    {
        // The scope ends before setLevel and runDma, which take this non-recursive lock
        // themselves.
        std::lock_guard<std::mutex> guard(m_lock);
        m_registers[offset / 4] = value;
        // Counts after storing, so writing 0 to kWrites leaves 1 there.
        ++m_registers[kWrites / 4];
    }
    if (offset == kRaise || offset == kAcknowledge)
        setLevel(offset == kRaise);
    else if (offset == kDmaCommand)
        runDma(value);
}

void* TestPciDevice::barMemory(int bar)
{
    // The vector is never resized, so the pointer stays valid for the device's lifetime.
    return bar == 1 ? m_memory.data() : nullptr;
}

void TestPciDevice::attach(Machine::PciBusPort& port)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_port = &port;
    ++attaches;
}

void TestPciDevice::detach()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_port = nullptr;
    ++detaches;
}

void TestPciDevice::setLevel(bool raised)
{
    Machine::PciBusPort* port;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        port = m_port;
    }
    if (port)
        port->setInterruptLevel(raised);
}

void TestPciDevice::runDma(uint32_t command)
{
    uint64_t address;
    size_t length;
    Machine::PciBusPort* port;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Widened before the shift: low 0x1000 and high 1 give 0x100001000.
        address = m_registers[kDmaAddressLow / 4] | uint64_t(m_registers[kDmaAddressHigh / 4]) << 32;
        length = m_registers[kDmaLength / 4];
        port = m_port;
    }
    // Only grows, so bytes beyond a shorter transfer keep their old contents.
    if (dmaBuffer.size() < length)
        dmaBuffer.resize(length);
    // Any command other than 1 that reaches this point writes to host memory.
    bool done = port && (command == 1 ? port->dmaRead(address, dmaBuffer.data(), length)
                                      : port->dmaWrite(address, dmaBuffer.data(), length));
    std::lock_guard<std::mutex> guard(m_lock);
    // Set last, so a nonzero status after a first transfer means the data has been moved or the
    // attempt failed.
    m_registers[kDmaStatus / 4] = done ? 1 : 2;
}
