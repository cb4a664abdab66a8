// The serial register interface (SRI): a 512-entry FIFO of byte writes to SRI addresses, drained at one byte time
// per entry on one box-wide device time, and a read port that answers once the FIFO has drained.
#pragma once

#include "RegisterBlock.h"

#include "Emulator/BoxConfig.h"
#include "Machine/Clock.h"

#include <cstdint>
#include <deque>
#include <map>
#include <thread>

namespace Emulator {

class Log;

// The bus controller behind some SRI addresses (I2C at 3 and 4, SPI at 1 and 2).
class SriPort {
public:
    virtual ~SriPort() = default;
    virtual void sriWrite(uint16_t address, uint8_t byte, Machine::Time at) = 0;
    virtual uint8_t sriRead(uint16_t address, Machine::Time at) = 0;
};

class SerialInterface : public RegisterHandler {
public:
    static constexpr uint32_t kFifoEntries = 512;
    static constexpr uint32_t kDataValid = 1u << 31;
    static constexpr uint32_t kAborted = 1u << 30;

    SerialInterface(RegisterBlock& registers, const Log& log);

    void attach(uint16_t address, SriPort* port) { m_ports[address] = port; }
    // Power-up: the FIFO is empty and no read is pending.
    void reset();
    // Carries out every queued write whose byte time has passed.
    void catchUp();

    // Fault injection.
    void setByteTime(Machine::Time byteTime) { m_byteTime = byteTime; }
    Machine::Time byteTime() const { return m_byteTime; }
    void setFifoStuckFull(bool on) { m_stuckFull = on; }
    void setReadsAborted(bool on) { m_readsAborted = on; }
    void setWrongAddressEcho(bool on) { m_wrongEcho = on; }

    uint32_t readRegister(int reg, uint32_t stored) override;
    void registerWritten(int reg, uint32_t value) override;

private:
    struct Entry {
        uint16_t address;
        uint8_t data;
        Machine::Time done;
    };

    Machine::Time deviceTime();
    uint32_t freeEntries() const;
    void queueWrite(uint8_t data);
    uint32_t readResult();
    void deliverWrite(uint16_t address, uint8_t data, Machine::Time at);
    uint8_t deliverRead(uint16_t address, Machine::Time at);

    RegisterBlock& m_registers;
    const Log& m_log;
    std::map<uint16_t, SriPort*> m_ports;
    std::deque<Entry> m_fifo;
    Machine::Time m_byteTime = kDefaultSerialByteTime;
    bool m_stuckFull = false;
    bool m_readsAborted = false;
    bool m_wrongEcho = false;
    Machine::Time m_deviceTime = 0;
    std::map<std::thread::id, Machine::Time> m_lastSeen;
    bool m_readRequested = false;
    uint32_t m_result = 0;
};

}  // namespace Emulator
