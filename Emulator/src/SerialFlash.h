// The 2 MB SPI serial flash that holds the FPGA's configuration: write enable latch, status register with
// write in progress and block protection, read and fast read, page program, sector and bulk erase,
// identification and deep power-down.
#pragma once

#include "SerialDevice.h"

#include "Emulator/BoxConfig.h"

#include <array>
#include <cstdint>
#include <span>

namespace Emulator {

class Log;

class SerialFlash : public SpiDevice {
public:
    static constexpr uint32_t kSize = 0x200000;
    static constexpr uint32_t kSectorSize = 0x10000;
    static constexpr uint32_t kPageSize = 256;
    static constexpr uint8_t kWriteInProgress = 0x01;
    static constexpr uint8_t kWriteEnableLatch = 0x02;
    static constexpr uint8_t kProtectBits = 0x1C;
    // Block protection and status register write disable survive a power cycle.
    static constexpr uint8_t kNonVolatileBits = 0x9C;

    // `memory` is the 2 MB array; `nonVolatileStatus` the byte that keeps the block protection.
    SerialFlash(std::span<uint8_t> memory, uint8_t& nonVolatileStatus, const Log& log);

    // Power-up: write enable latch clear, nothing in progress, awake.
    void reset();
    void setTimings(const FlashTimings& timings) { m_timings = timings; }
    void setStuckBusy(bool on) { m_stuckBusy = on; }
    uint8_t status(Machine::Time at);

    void select(Machine::Time at) override;
    uint8_t transfer(uint8_t byte, Machine::Time at) override;
    void deselect(Machine::Time at) override;

private:
    bool busy(Machine::Time at) const { return m_stuckBusy || at < m_busyUntil; }
    void settle(Machine::Time at);
    bool accept(uint8_t opcode, Machine::Time at);
    uint8_t dataPhase(size_t index, uint8_t byte, Machine::Time at);
    uint32_t address() const { return (uint32_t(m_address[0]) << 16 | m_address[1] << 8 | m_address[2]) % kSize; }
    bool isProtected(uint32_t address) const;
    bool mayModify(size_t expectedLength, bool exactLength, const char* what);
    void startOperation(Machine::Time at, Machine::Time duration);
    void execute(Machine::Time at);
    void program(Machine::Time at);
    void eraseSector(Machine::Time at);
    void eraseAll(Machine::Time at);
    void writeStatus(Machine::Time at);

    std::span<uint8_t> m_memory;
    uint8_t& m_nonVolatile;
    const Log& m_log;
    FlashTimings m_timings;
    bool m_stuckBusy = false;
    bool m_writeEnabled = false;
    bool m_clearLatchWhenDone = false;
    bool m_deepPowerDown = false;
    Machine::Time m_busyUntil = 0;

    // The instruction of the current selection.
    size_t m_count = 0;
    uint8_t m_opcode = 0;
    bool m_ignored = false;
    std::array<uint8_t, 3> m_address{};
    uint32_t m_readAddress = 0;
    uint8_t m_newStatus = 0;
    std::array<uint8_t, kPageSize> m_latch{};
    std::array<bool, kPageSize> m_latched{};
};

}  // namespace Emulator
