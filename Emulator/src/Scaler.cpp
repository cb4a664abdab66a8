// Scaler queue, completion counter and free entries.
#include "Scaler.h"

#include "Log.h"

#include <algorithm>

namespace Emulator {

namespace {

using u128 = unsigned __int128;

constexpr uint32_t kQueue = 1u << 31;
// A slice is short enough that the box's other engines (the clock, the outputs' vertical syncs) never wait long
// behind a request's pixel work.
constexpr int kSliceLines = 16;

}  // namespace

Scaler::Scaler(RegisterBlock& registers, InterruptBlock& interrupts, BoardMemory& memory, const Log& log)
    : m_registers(registers), m_interrupts(interrupts), m_memory(memory), m_log(log)
{
    for (int reg : {Reg::ScalerSourceControl, Reg::ScalerCompletions, Reg::ScalerFreeEntries})
        registers.addHandler(reg, this);
}

void Scaler::reset()
{
    m_queue.clear();
    m_pass.reset();
    m_linesDone = 0;
    m_completions = 0;
}

uint32_t Scaler::freeEntries() const
{
    return m_queueFull ? 0 : uint32_t(kQueueDepth - m_queue.size());
}

int Scaler::sliceEnd() const
{
    return std::min(m_linesDone + kSliceLines, std::max(m_queue.front().destinationLines, 1));
}

// Line `line` of the front request is written by this instant; the last one at the request's end.
Machine::Time Scaler::lineTime(int line) const
{
    const int lines = std::max(m_queue.front().destinationLines, 1);
    u128 scaled = u128(m_queue.front().pixels()) * Machine::kNanosPerSecond * uint64_t(line);
    u128 rate = u128(m_pixelsPerSecond) * uint64_t(lines);
    return m_frontStarted + Machine::Time((scaled + rate - 1) / rate);
}

Machine::Time Scaler::nextEvent() const
{
    if (m_queue.empty() || m_neverDone)
        return Machine::kForever;
    return lineTime(sliceEnd());
}

void Scaler::runEvent(Machine::Time at)
{
    const int end = sliceEnd();
    if (!m_pass)
        m_pass = std::make_unique<ScalerPass>(m_queue.front(), m_memory, m_log);
    m_pass->runLines(m_linesDone, end);
    m_linesDone = end;
    if (end < std::max(m_queue.front().destinationLines, 1))
        return;
    m_pass.reset();
    m_linesDone = 0;
    m_queue.pop_front();
    m_frontStarted = at;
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
    if (m_queue.empty())
        m_frontStarted = Machine::Clock::get().now();
    m_queue.push_back(ScalerRequest::latch(m_registers));
}

}  // namespace Emulator
