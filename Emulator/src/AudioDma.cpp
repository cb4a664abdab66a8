// Audio read and write engines: commands, block timing at 48 kHz, samples and time stamps.
#include "AudioDma.h"

#include "Log.h"

#include <cstring>
#include <numeric>

namespace Emulator {

namespace {

using u128 = unsigned __int128;

constexpr uint32_t kStart = 1u << 31, kSynchronous = 1u << 30, kEnabled = 1u << 27;

}  // namespace

const AudioDma::Registers AudioDma::kRead{"audio read engine", false, Reg::AudioReadAddress, Reg::AudioReadControl,
                                          -1, 1u << 2};
const AudioDma::Registers AudioDma::kWrite{"audio write engine", true, Reg::AudioWriteAddress,
                                           Reg::AudioWriteControl, Reg::AudioWriteTimeStamp, 1u << 0};

AudioDma::AudioDma(const Registers& registers, RegisterBlock& block, InterruptBlock& interrupts,
                   const BoardClock& clock, BoardMemory& memory, const Log& log)
    : m_reg(registers), m_registers(block), m_interrupts(interrupts), m_clock(clock), m_memory(memory), m_log(log)
{
    block.addHandler(registers.control, this);
}

void AudioDma::reset()
{
    m_current.reset();
    m_queued.reset();
    m_runEnd.reset();
    m_blocks.clear();
}

void AudioDma::feed(const std::vector<int32_t>& samples)
{
    m_input.insert(m_input.end(), samples.begin(), samples.end());
    m_inputEnd.reset();
}

void AudioDma::feedLive(const std::vector<int32_t>& samples, Machine::Time until)
{
    feed(samples);
    m_inputEnd = until;
    m_liveFrameTime = Machine::Time(u128(samples.size() / kChannels) * Machine::kNanosPerSecond / kSampleRate);
    if (m_current)
        return;
    m_liveKeptWhileIdle.push_back(samples.size());
    if (m_liveKeptWhileIdle.size() <= kLiveFramesKept)
        return;
    // Whatever came before the frames kept has passed by, what the last run left too; the run cannot carry on.
    m_liveKeptWhileIdle.pop_front();
    const size_t kept = std::min(m_input.size(),
                                 std::accumulate(m_liveKeptWhileIdle.begin(), m_liveKeptWhileIdle.end(), size_t(0)));
    m_input.erase(m_input.begin(), m_input.end() - std::ptrdiff_t(kept));
    m_runEnd.reset();
}

std::vector<AudioBlock> AudioDma::takeBlocks()
{
    std::vector<AudioBlock> blocks(std::make_move_iterator(m_blocks.begin()), std::make_move_iterator(m_blocks.end()));
    m_blocks.clear();
    return blocks;
}

// Sample s of a run (all channels counted) falls at s / (16 x 48000) s after its start, rounded up to a whole
// nanosecond, so a run of blocks keeps exact time however long it lasts.
Machine::Time AudioDma::sampleTime(uint64_t sample) const
{
    constexpr uint64_t kPerSecond = uint64_t(kChannels) * kSampleRate;
    return m_epoch + Machine::Time((u128(sample) * Machine::kNanosPerSecond + kPerSecond - 1) / kPerSecond);
}

bool AudioDma::inMemory(const AudioBlock& block) const
{
    if (uint64_t(block.address) + uint64_t(block.length) * 4 <= m_memory.size())
        return true;
    m_log.line("%s: block at 0x%08x of %u samples reaches beyond board memory: %s", m_reg.name, block.address,
               block.length, m_reg.capture ? "nothing stored" : "silence played");
    return false;
}

// The live input comes a frame of sound at a time, a part of it still to be heard: a run takes it a frame late, so
// that each block finds its samples come; what was heard before that has passed by.
void AudioDma::dropInputHeardBefore(Machine::Time at)
{
    if (!m_reg.capture || !m_inputEnd)
        return;
    const uint64_t held = m_input.size() / kChannels;
    const Machine::Time from = at - std::min(at, m_liveFrameTime);
    const uint64_t ahead =
        *m_inputEnd > from ? uint64_t(u128(*m_inputEnd - from) * kSampleRate / Machine::kNanosPerSecond) : 0;
    if (held > ahead)
        m_input.erase(m_input.begin(), m_input.begin() + std::ptrdiff_t((held - ahead) * kChannels));
}

void AudioDma::begin(Block block, uint64_t firstSample)
{
    AudioBlock& record = block.record;
    block.firstSample = firstSample;
    record.start = sampleTime(firstSample);
    record.end = sampleTime(firstSample + record.length);
    // The read engine fetches the whole block as it starts playing it, and says so: the next command, given
    // while this block plays, follows it without a gap however long the interrupt takes to be served.
    if (!m_reg.capture) {
        record.samples.assign(record.length, 0);
        if (record.length != 0 && inMemory(record)) {
            m_memory.settle(MemoryLines::block(record.address, size_t(record.length) * 4), false);
            memcpy(record.samples.data(), m_memory.data() + record.address, size_t(record.length) * 4);
        }
        m_interrupts.raise(m_reg.doneBit);
    }
    m_current = std::move(block);
    m_liveKeptWhileIdle.clear();  // counted afresh when the engine next waits
}

Machine::Time AudioDma::nextEvent() const
{
    return m_current ? m_current->record.end : Machine::kForever;
}

void AudioDma::runEvent(Machine::Time at)
{
    Block done = std::move(*m_current);
    m_current.reset();
    AudioBlock& record = done.record;
    if (m_reg.capture) {
        record.samples.assign(record.length, 0);
        for (size_t i = 0; i < record.length && !m_input.empty(); ++i) {
            record.samples[i] = m_input.front();
            m_input.pop_front();
        }
        if (record.length != 0 && inMemory(record)) {
            m_memory.settle(MemoryLines::block(record.address, size_t(record.length) * 4), true);
            memcpy(m_memory.data() + record.address, record.samples.data(), size_t(record.length) * 4);
        }
        m_registers.setValue(m_reg.timeStamp, m_clock.counterAt(m_clock.tickIndex(at)));
    }
    m_runSamples = done.firstSample + record.length;
    m_runEnd = record.end;
    if (m_tap)
        m_tap(record);
    m_blocks.push_back(std::move(record));
    if (m_blocks.size() > kHistory)
        m_blocks.pop_front();
    if (m_reg.capture)
        m_interrupts.raise(m_reg.doneBit);
    if (m_queued) {
        Block queued = std::move(*m_queued);
        m_queued.reset();
        begin(std::move(queued), m_runSamples);
    }
}

void AudioDma::registerWritten(int reg, uint32_t value)
{
    if (!(value & kEnabled)) {
        // Disabled, the engine stops at once: the block under way never completes.
        m_current.reset();
        m_queued.reset();
        m_runEnd.reset();
        if (value & kStart)
            m_log.line("%s: command 0x%08x while disabled: dropped", m_reg.name, value);
        return;
    }
    if (!(value & kStart))
        return;
    Block block;
    block.record.address = m_registers.value(m_reg.address) & 0x1FFFFFFF;
    block.record.length = value & 0xFFFF;
    block.record.synchronous = value & kSynchronous;
    if (!m_current) {
        // A command given as the last block ends (from its completion interrupt) follows it without a gap. The
        // write engine's input waits for it meanwhile, so a command served a little later carries the run on too,
        // as long as none of the input passed by: captured blocks stay in step with the input.
        Machine::Time now = Machine::Clock::get().now();
        bool carriesOn = m_runEnd && (*m_runEnd == now || (m_reg.capture && now - *m_runEnd <= kCaptureWaits));
        if (!carriesOn) {
            m_epoch = now;
            dropInputHeardBefore(now);
        }
        begin(std::move(block), carriesOn ? m_runSamples : 0);
        return;
    }
    if (m_queued)
        m_log.line("%s: a new command replaces the one waiting", m_reg.name);
    m_queued = std::move(block);
}

}  // namespace Emulator
