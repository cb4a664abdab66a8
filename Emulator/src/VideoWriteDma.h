// The video write engine: at each vertical sync of the selected input it stores the field or frame that just
// ended where its command said (registers 167-169), stamps it with the board's tick counter (165), and raises
// status bit 23 with bit 24 telling which field begins.
#pragma once

#include "BoardClock.h"
#include "BoardMemory.h"
#include "InterruptBlock.h"
#include "RegisterBlock.h"
#include "TimedEngine.h"
#include "VideoSignals.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace Emulator {

class Log;

class VideoWriteDma : public RegisterHandler, public TimedEngine {
public:
    static constexpr uint32_t kVsyncBit = 1u << 23;
    static constexpr uint32_t kFieldBit = 1u << 24;

    VideoWriteDma(RegisterBlock& registers, InterruptBlock& interrupts, const BoardClock& clock,
                  BoardMemory& memory, const VideoSignals& signals, const Log& log);

    // Power-up: no command, vertical syncs counted from now.
    void reset(Machine::Time now);
    // The inputs changed: vertical syncs before now are not the engine's.
    void restart(Machine::Time now) { m_lastVsync = now; }
    // Where the timecode and audio of each captured input frame go.
    void setExtrasSink(std::function<void(InputFrameExtras, Machine::Time frameEnd)> sink)
    {
        m_extrasSink = std::move(sink);
    }

    Machine::Time nextEvent() const override;
    void runEvent(Machine::Time at) override;

    void registerWritten(int reg, uint32_t value) override;

private:
    struct Command {
        uint32_t address;
        int lineMode;   // 0 upper field lines, 1 lower field lines, 2 consecutive lines
        int format;
        uint32_t pitch;  // bytes between two stored lines of a frame (line modes 0 and 1)
    };

    const VideoSignal* capturedSignal() const;
    const std::vector<uint8_t>& packedFrame(const VideoSignal& signal, uint64_t frame, int format);
    void store(const Command& command, const VideoSignal& signal, uint64_t vsync);

    RegisterBlock& m_registers;
    InterruptBlock& m_interrupts;
    const BoardClock& m_clock;
    BoardMemory& m_memory;
    const VideoSignals& m_signals;
    const Log& m_log;
    std::optional<Command> m_command;
    Machine::Time m_lastVsync = 0;
    // The input frame last packed, so that both of its fields (and a still source) are packed once.
    std::shared_ptr<const Picture> m_picture;
    std::function<void(InputFrameExtras, Machine::Time frameEnd)> m_extrasSink;
    int m_packedFormat = -1;
    std::vector<uint8_t> m_packed;
    std::shared_ptr<const std::vector<uint8_t>> m_packedAhead;  // the source's packing of the frame being stored
};

}  // namespace Emulator
