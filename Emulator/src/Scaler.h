// The scaler's queue: writing register 72 with bit 31 queues a request latched from registers 68-84; requests
// run one after another at a set pixel rate, and each completion counts in register 75 and raises status
// bit 12. Register 76 gives the free queue entries.
#pragma once

#include "BoardMemory.h"
#include "InterruptBlock.h"
#include "RegisterBlock.h"
#include "ScalerBacklog.h"
#include "ScalerPass.h"
#include "TimedEngine.h"

#include "Emulator/BoxConfig.h"

#include <deque>

namespace Emulator {

class Log;

class Scaler : public RegisterHandler, public TimedEngine {
public:
    static constexpr uint32_t kDoneBit = 1u << 12;
    static constexpr size_t kQueueDepth = 16;

    Scaler(RegisterBlock& registers, InterruptBlock& interrupts, BoardMemory& memory, const Log& log);

    // Power-up: empty queue, counter 0; the passes that finished before stay in board memory.
    void reset();
    // Every pass written at its time from now on: the host is given board memory to reach directly.
    void stopDeferring() { m_backlog.stopDeferring(); }
    // Fault injection: a queue that reports no free entry, requests that never complete, the pixel rate.
    void setQueueFull(bool on) { m_queueFull = on; }
    void setNeverDone(bool on) { m_neverDone = on; }
    void setPixelsPerSecond(uint64_t rate) { m_pixelsPerSecond = rate ? rate : 1; }

    Machine::Time nextEvent() const override;
    void runEvent(Machine::Time at) override;

    uint32_t readRegister(int reg, uint32_t stored) override;
    void registerWritten(int reg, uint32_t value) override;

private:
    uint32_t freeEntries() const;

    RegisterBlock& m_registers;
    InterruptBlock& m_interrupts;
    BoardMemory& m_memory;
    const Log& m_log;
    ScalerBacklog m_backlog;
    std::deque<ScalerRequest> m_queue;
    Machine::Time m_frontStarted = 0;  // when the request at the front began
    uint32_t m_completions = 0;
    bool m_queueFull = false;
    bool m_neverDone = false;
    uint64_t m_pixelsPerSecond = kDefaultScalerPixelsPerSecond;
};

}  // namespace Emulator
