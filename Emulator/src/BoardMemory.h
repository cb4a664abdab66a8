// The board's frame memory (a shared mapping of 64 or 128 MB) and the 8 MB BAR1 window onto it, placed by the
// window index in register 87.
#pragma once

#include "MemoryLines.h"
#include "RegisterBlock.h"

#include <cstddef>
#include <cstdint>

namespace Emulator {

class Log;

// Writes that are due in board memory but carried out only once something comes to the bytes they touch (the
// scaler's finished passes, whose pictures often nobody looks at before they are overwritten).
class LateWrites {
public:
    virtual ~LateWrites() = default;
    // Carries out what the read (or the write) of `lines` would see or change.
    virtual void settle(const MemoryLines& lines, bool writing) = 0;
};

class BoardMemory : public RegisterHandler {
public:
    static constexpr size_t kWindowSize = 8u << 20;

    // Throws std::system_error when the memory cannot be made.
    BoardMemory(size_t bytes, RegisterBlock& registers, const Log& log);
    ~BoardMemory();
    BoardMemory(const BoardMemory&) = delete;
    BoardMemory& operator=(const BoardMemory&) = delete;

    uint8_t* data() { return m_data; }
    // Before an engine reads (or writes) `lines` of data(): what is due there is written first.
    void settle(const MemoryLines& lines, bool writing);
    void setLateWrites(LateWrites* late) { m_late = late; }
    size_t size() const { return m_size; }
    // Stays at one address for the box's life; what it shows follows the window index.
    void* window() { return m_window; }

    // A removed box shows all ones through the window, and its writes there go nowhere.
    void setRemoved(bool removed);
    // Register 87 bit 31 reads set for ever.
    void setStuckBusy(bool stuck) { m_stuckBusy = stuck; }
    // Power-up: window 0.
    void reset();

    uint32_t readRegister(int reg, uint32_t stored) override;
    void registerWritten(int reg, uint32_t value) override;

private:
    void mapWindow();
    void mapFloatingWindow();

    RegisterBlock& m_registers;
    const Log& m_log;
    LateWrites* m_late = nullptr;
    int m_fd = -1;
    uint8_t* m_data = nullptr;
    size_t m_size = 0;
    void* m_window = nullptr;
    unsigned m_index = 0;
    bool m_removed = false;
    bool m_stuckBusy = false;
    // A moved window reports busy to the first read of register 87 after the move.
    bool m_moving = false;
};

}  // namespace Emulator
