// A video read engine (main or secondary): at each vertical sync of its output, counted on the board clock, it
// plays the picture its last command named, and keeps a record of what the output showed.
#pragma once

#include "BoardClock.h"
#include "BoardMemory.h"
#include "RegisterBlock.h"
#include "TimedEngine.h"

#include "Emulator/Signals.h"

#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace Emulator {

class Log;

class VideoReadDma : public RegisterHandler, public TimedEngine {
public:
    struct Registers {
        const char* name;
        int address, control, enable, colour1, colour2;
    };
    static const Registers kMain;
    static const Registers kSecondary;
    // Records of the last vertical syncs kept per output.
    static constexpr size_t kHistory = 64;

    VideoReadDma(const Registers& registers, RegisterBlock& block, const BoardClock& clock, BoardMemory& memory,
                 const Log& log);

    // Power-up: nothing to play, no record.
    void reset(Machine::Time now);
    // How many of the newest records keep the pictures' lines (copying them costs time at every vertical sync).
    void recordPictures(size_t count);
    std::vector<OutputFrame> frames() const { return {m_history.begin(), m_history.end()}; }
    // Called at every vertical sync with what the output showed, its lines included, which the tap may take
    // (leaving storage in their place for the next frame's lines, if it likes); empty for none.
    // `wanted` (unset: always) says at each vertical sync whether the tap takes that sync's frame.
    void setTap(std::function<void(OutputFrame&)> tap, std::function<bool()> wanted = {})
    {
        m_tap = std::move(tap);
        m_tapWanted = std::move(wanted);
    }

    Machine::Time nextEvent() const override;
    void runEvent(Machine::Time at) override;

    void registerWritten(int reg, uint32_t value) override;

private:
    struct Command {
        uint32_t address;
        int lineMode;
        int format;
        bool repeat;
    };

    int outputStandard() const;
    uint64_t nextVsyncIndex() const;
    OutputFrame show(uint64_t vsync);
    void readLines(OutputFrame& frame, int firstRow, int rowStep);

    const Registers& m_reg;
    RegisterBlock& m_registers;
    const BoardClock& m_clock;
    BoardMemory& m_memory;
    const Log& m_log;
    std::optional<Command> m_pending;
    std::optional<Command> m_current;
    uint32_t m_shown = 0;      // vertical syncs the current command has played
    uint64_t m_lastIndex = 0;  // the board clock tick up to which vertical syncs were played
    std::deque<OutputFrame> m_history;
    size_t m_pictures = 0;
    std::function<void(OutputFrame&)> m_tap;
    std::function<bool()> m_tapWanted;
    bool m_tapping = false;  // the tap takes this vertical sync's frame
    std::vector<uint8_t> m_spareLines;
};

}  // namespace Emulator
