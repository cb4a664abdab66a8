// The general-purpose DMA engine: copies between host memory, described by a scatter-gather list in host
// memory, and board memory, one transfer at a time, at a set rate, with interrupt status bit 20 when done.
#pragma once

#include "InterruptBlock.h"
#include "RegisterBlock.h"
#include "TimedEngine.h"

#include "Emulator/BoxConfig.h"

#include "Machine/PciDevice.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Emulator {

class BoardMemory;
class Log;

// What a transfer moves, as the engine latched it from its registers and its scatter-gather list.
struct GpDmaTransfer {
    struct Segment {
        uint64_t address;
        uint32_t length;
    };

    bool toBoard = false;
    bool lineMode = false;
    uint32_t lineBytes = 0;    // line mode: bytes copied per line
    uint32_t skipBytes = 0;    // line mode: host bytes skipped after each line
    uint32_t boardAddress = 0;
    uint64_t listAddress = 0;
    uint32_t listWords = 0;
    std::vector<Segment> segments;
    uint64_t hostBytes = 0;    // the segments' total
    uint64_t boardBytes = 0;   // what lands in (or leaves) board memory
};

// Work that needs the bus: the box hands it out under its lock, does it without (the bus may call back into
// the box, and reaches task memory), and gives it back under the lock.
struct GpDmaBusWork {
    enum class Kind { None, ReadList, Move };
    Kind kind = Kind::None;
    GpDmaTransfer transfer;
    std::string error;  // empty when the work succeeded

    void perform(Machine::PciBusPort& port, uint8_t* boardMemory);
};

class GpDma : public RegisterHandler, public TimedEngine {
public:
    static constexpr uint32_t kDoneBit = 1u << 20;
    static constexpr uint32_t kMaxListEntries = 2730;

    GpDma(RegisterBlock& registers, InterruptBlock& interrupts, size_t boardMemorySize, const Log& log);

    // Power-up: idle; a transfer under way is forgotten.
    void reset();
    // Fault injection: commands refused (register 95 reads 0), transfers never done, the transfer rate.
    void setRefused(bool on) { m_refused = on; }
    void setNeverDone(bool on) { m_neverDone = on; }
    void setBytesPerSecond(uint64_t rate) { m_bytesPerSecond = rate ? rate : 1; }

    // Bus work: the scatter-gather list to read, or the data to move.
    bool needsList() const { return m_state == State::NeedList; }
    bool needsMove() const { return m_state == State::NeedMove; }
    GpDmaBusWork takeBusWork();
    void busWorkDone(GpDmaBusWork&& work, Machine::Time now);

    Machine::Time nextEvent() const override;
    void runEvent(Machine::Time at) override;

    uint32_t readRegister(int reg, uint32_t stored) override;
    void registerWritten(int reg, uint32_t value) override;

private:
    enum class State { Idle, NeedList, ListInFlight, Running, NeedMove, MoveInFlight };

    void start(Machine::Time now);
    std::string checkBoardRange() const;
    void finish();

    RegisterBlock& m_registers;
    InterruptBlock& m_interrupts;
    size_t m_memorySize;
    const Log& m_log;
    State m_state = State::Idle;
    GpDmaTransfer m_transfer;
    bool m_failed = false;      // the running transfer moves nothing
    Machine::Time m_startedAt = 0;
    Machine::Time m_doneAt = 0;
    bool m_refused = false;
    bool m_neverDone = false;
    uint64_t m_bytesPerSecond = kDefaultGpDmaBytesPerSecond;
};

}  // namespace Emulator
