// Scaler queue, completion counter and free entries.
#include "Scaler.h"

#include "Log.h"

namespace Emulator {

namespace {

using u128 = unsigned __int128;

// Keeps a queue of scaler requests and finishes them one at a time on the machine's clock. A
// register write with this bit latches a request at the back; nextEvent() says when the front one
// ends, and runEvent() hands its pixels to the backlog, removes it and signals completion. Only
// the front request is timed, from m_frontStarted.
constexpr uint32_t kQueue = 1u << 31;

}  // namespace

Scaler::Scaler(RegisterBlock& registers, InterruptBlock& interrupts, BoardMemory& memory, const Log& log)
    : m_registers(registers), m_interrupts(interrupts), m_memory(memory), m_log(log), m_backlog(memory, log)
{
    for (int reg : {Reg::ScalerSourceControl, Reg::ScalerCompletions, Reg::ScalerFreeEntries})
        registers.addHandler(reg, this);
}

void Scaler::reset()
{
    m_queue.clear();
    m_completions = 0;
    // Deferred passes already counted as finished, so their pixels are written before the power-up
    // state takes over.
    m_backlog.settleAll();
}

uint32_t Scaler::freeEntries() const
{
    // The forced full state also makes registerWritten() drop new requests, as it tests this same
    // value.
    return m_queueFull ? 0 : uint32_t(kQueueDepth - m_queue.size());
}

Machine::Time Scaler::nextEvent() const
{
    if (m_queue.empty() || m_neverDone)
        return Machine::kForever;
    // Rounded up, so a request never ends early: 1 pixel at 3 a second takes 333,333,334 ns. With
    // 128 bits the sum cannot overflow, whatever the rate.
    u128 scaled = u128(m_queue.front().pixels()) * Machine::kNanosPerSecond;
    return m_frontStarted + Machine::Time((scaled + m_pixelsPerSecond - 1) / m_pixelsPerSecond);
}

void Scaler::runEvent(Machine::Time at)
{
    // A request that fails its check writes nothing but still counts and interrupts below.
    if (ScalerPass(m_queue.front(), m_memory, m_log).check())
        m_backlog.finish(m_queue.front());
    m_queue.pop_front();
    // The next request starts at the event's own time, so a late call adds no drift.
    m_frontStarted = at;
    // Five bits: 31 is followed by 0.
    m_completions = (m_completions + 1) & 0x1F;
    m_interrupts.raise(kDoneBit);
}

uint32_t Scaler::readRegister(int reg, uint32_t stored)
{
    return reg == Reg::ScalerCompletions ? m_completions : freeEntries();
}

void Scaler::registerWritten(int reg, uint32_t value)
{
    if (!(value & kQueue))
        return;
    if (freeEntries() == 0) {
        m_log.line("scaler request dropped: the queue is full");
        return;
    }
    // Behind other requests, the start is set by runEvent() when this one reaches the front.
    if (m_queue.empty())
        m_frontStarted = Machine::Clock::get().now();
    m_queue.push_back(ScalerRequest::latch(m_registers));
}

}  // namespace Emulator
