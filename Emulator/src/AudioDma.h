// An audio DMA engine: the read engine plays blocks of board memory to the audio outputs, the write engine
// stores blocks of the audio input into board memory. Blocks are 32-bit samples of 16 interleaved channels at
// 48 kHz; each ends on exact time and the next block, when a command waits, follows without a gap. The read engine
// raises status bit 2 as it reads a block (when the block starts), the write engine bit 0 as a block ends; the
// write engine's input waits for a command served a little late, which carries the run on.
#pragma once

#include "BoardClock.h"
#include "BoardMemory.h"
#include "InterruptBlock.h"
#include "RegisterBlock.h"
#include "TimedEngine.h"

#include "Emulator/Signals.h"

#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace Emulator {

class Log;

class AudioDma : public RegisterHandler, public TimedEngine {
public:
    struct Registers {
        const char* name;
        bool capture;
        int address, control, timeStamp;  // timeStamp -1: the engine has none
        uint32_t doneBit;
    };
    static const Registers kRead;
    static const Registers kWrite;
    static constexpr uint32_t kChannels = 16;
    static constexpr uint32_t kSampleRate = 48000;
    // Blocks kept for observation.
    static constexpr size_t kHistory = 64;
    // Frames of live input kept while idle: enough that the first block of a run never runs short.
    static constexpr size_t kLiveFramesKept = 2;
    // How long after a block the write engine's input waits for the next command (longer than the two frames
    // kept at any rate): a command within it carries the run on.
    static constexpr Machine::Time kCaptureWaits = 100 * Machine::kNanosPerMilli;

    AudioDma(const Registers& registers, RegisterBlock& block, InterruptBlock& interrupts, const BoardClock& clock,
             BoardMemory& memory, const Log& log);

    // Power-up: idle, nothing kept; the input samples fed but not yet captured stay (they are the outside world).
    void reset();
    // Samples arriving at the audio inputs: each captured block takes the next ones, silence when none is left.
    void feed(const std::vector<int32_t>& samples);
    // Samples that come with the input's video, frame by frame, the last of them heard at `until` (the frame's
    // end): they pass by while the engine is idle, only the last few frames' kept, and a run starts with the
    // sample heard as it starts, so that captured sound is in step with the captured pictures.
    void feedLive(const std::vector<int32_t>& samples, Machine::Time until);
    // The blocks played (read engine) or captured (write engine) since the last call, oldest first.
    std::vector<AudioBlock> takeBlocks();
    // Called with each block as it ends; empty for none.
    void setTap(std::function<void(const AudioBlock&)> tap) { m_tap = std::move(tap); }

    Machine::Time nextEvent() const override;
    void runEvent(Machine::Time at) override;

    void registerWritten(int reg, uint32_t value) override;

private:
    struct Block {
        AudioBlock record;
        uint64_t firstSample = 0;  // on the engine's run, which started at m_epoch
    };

    Machine::Time sampleTime(uint64_t sample) const;
    void begin(Block block, uint64_t firstSample);
    bool inMemory(const AudioBlock& block) const;
    void dropInputHeardBefore(Machine::Time at);

    const Registers& m_reg;
    RegisterBlock& m_registers;
    InterruptBlock& m_interrupts;
    const BoardClock& m_clock;
    BoardMemory& m_memory;
    const Log& m_log;
    std::optional<Block> m_current;
    std::optional<Block> m_queued;
    Machine::Time m_epoch = 0;  // start of the current run of blocks without a gap
    // Where the run's last block ended: a command that comes at that very instant carries the run on.
    std::optional<Machine::Time> m_runEnd;
    uint64_t m_runSamples = 0;
    std::deque<int32_t> m_input;
    std::optional<Machine::Time> m_inputEnd;  // when the last live sample of m_input was heard; none: not known
    Machine::Time m_liveFrameTime = 0;        // how long the last live frame's sound lasts
    std::deque<size_t> m_liveKeptWhileIdle;  // sizes of the live frames at the end of m_input, oldest first
    std::deque<AudioBlock> m_blocks;
    std::function<void(const AudioBlock&)> m_tap;
};

}  // namespace Emulator
