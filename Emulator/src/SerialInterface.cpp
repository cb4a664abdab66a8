// SRI address (104), data and status (106) and FIFO free entries (108).
#include "SerialInterface.h"

#include "Log.h"

#include <algorithm>

namespace Emulator {

SerialInterface::SerialInterface(RegisterBlock& registers, const Log& log) : m_registers(registers), m_log(log)
{
    for (int reg : {Reg::SriAddress, Reg::SriData, Reg::SriFreeEntries})
        registers.addHandler(reg, this);
}

// Busy waits move only the waiting thread's own time, so threads see different times. The device keeps one time
// for all of them: the latest any thread has seen, and, for a thread behind it, the time that thread has spent
// since its last access (a thread waiting for FIFO space must see the FIFO drain while it waits, even when
// another thread ran ahead).
Machine::Time SerialInterface::deviceTime()
{
    const Machine::Time now = Machine::Clock::get().now();
    Machine::Time& last = m_lastSeen[std::this_thread::get_id()];
    if (now >= m_deviceTime) {
        m_deviceTime = now;
    } else if (last != 0 && now > last) {
        m_deviceTime += now - last;
    }
    last = now;
    return m_deviceTime;
}

void SerialInterface::reset()
{
    m_fifo.clear();
    m_readRequested = false;
    m_result = 0;
}

void SerialInterface::catchUp()
{
    Machine::Time at = deviceTime();
    while (!m_fifo.empty() && m_fifo.front().done <= at) {
        Entry entry = m_fifo.front();
        m_fifo.pop_front();
        deliverWrite(entry.address, entry.data, entry.done);
    }
}

uint32_t SerialInterface::freeEntries() const
{
    return m_stuckFull ? 0 : kFifoEntries - uint32_t(m_fifo.size());
}

void SerialInterface::queueWrite(uint8_t data)
{
    uint16_t address = m_registers.value(Reg::SriAddress) & 0x3FF;
    catchUp();
    if (freeEntries() == 0) {
        m_log.line("SRI FIFO full: byte 0x%02x for SRI address %u dropped", data, address);
        return;
    }
    Machine::Time start = std::max(deviceTime(), m_fifo.empty() ? 0 : m_fifo.back().done);
    m_fifo.push_back({address, data, start + m_byteTime});
}

// A read request (register 104 written alone) is answered once every queued write has reached the bus; the
// answer stays in register 106 until the next request.
uint32_t SerialInterface::readResult()
{
    catchUp();
    if (!m_readRequested || !m_fifo.empty() || m_stuckFull)
        return m_result;
    m_readRequested = false;
    uint16_t address = m_registers.value(Reg::SriAddress) & 0x3FF;
    if (m_readsAborted) {
        m_result = kAborted | uint32_t(address) << 16;
        return m_result;
    }
    uint8_t byte = deliverRead(address, deviceTime());
    uint16_t echo = m_wrongEcho ? (address + 1) & 0x3FF : address;
    m_result = kDataValid | uint32_t(echo) << 16 | byte;
    return m_result;
}

void SerialInterface::deliverWrite(uint16_t address, uint8_t data, Machine::Time at)
{
    auto port = m_ports.find(address);
    if (port == m_ports.end()) {
        m_log.line("SRI write of 0x%02x to SRI address %u: nothing there", data, address);
        return;
    }
    port->second->sriWrite(address, data, at);
}

uint8_t SerialInterface::deliverRead(uint16_t address, Machine::Time at)
{
    auto port = m_ports.find(address);
    if (port == m_ports.end()) {
        m_log.line("SRI read of SRI address %u: nothing there, reads 0xff", address);
        return 0xFF;
    }
    return port->second->sriRead(address, at);
}

uint32_t SerialInterface::readRegister(int reg, uint32_t stored)
{
    switch (reg) {
    case Reg::SriData:
        return readResult();
    case Reg::SriFreeEntries:
        catchUp();
        return freeEntries();
    default:
        return stored;
    }
}

void SerialInterface::registerWritten(int reg, uint32_t value)
{
    if (reg == Reg::SriAddress) {
        m_readRequested = true;
        m_result = 0;
    } else if (reg == Reg::SriData) {
        // The address written just before belongs to this write, not to a read.
        m_readRequested = false;
        queueWrite(uint8_t(value));
    }
}

}  // namespace Emulator
