// The on-board codec's control registers: reset lines, the host-to-codec doorbell, the status light and the NAND
// flash emulator's window. The codec itself is not emulated; only what its driver programs is kept.
#include "CodecControl.h"

namespace Emulator {

namespace {

constexpr int kNandFlashEmulator = 45;
constexpr int kCodecControl = 46;
constexpr int kCodecPath = 138;
constexpr uint32_t kRun = 1u << 31;
constexpr uint32_t kDoorbell = 1u << 0;
constexpr uint32_t kStatusLightOff = 1u << 10;
constexpr uint32_t kPathRunning = 1u << 12;

}  // namespace

CodecControl::CodecControl(RegisterBlock& registers) : m_registers(registers)
{
    registers.addHandler(kCodecControl, this);
}

void CodecControl::reset()
{
    m_doorbell = false;
    m_doorbells = 0;
}

// The codec sees the doorbell on its rising edge.
void CodecControl::registerWritten(int reg, uint32_t value)
{
    const bool doorbell = value & kDoorbell;
    if (doorbell && !m_doorbell)
        ++m_doorbells;
    m_doorbell = doorbell;
}

CodecState CodecControl::state() const
{
    const uint32_t nand = m_registers.value(kNandFlashEmulator);
    CodecState state;
    state.codecRunning = m_registers.value(kCodecControl) & kRun;
    state.doorbells = m_doorbells;
    state.pathRunning = m_registers.value(kCodecPath) & kPathRunning;
    state.nandEmulatorRunning = nand & kRun;
    state.nandWindowBaseMB = nand & 0x3FF;
    state.nandWindowSize4MB = (nand >> 16) & 0xFF;
    state.statusLightOn = !(m_registers.value(Reg::BoardControl) & kStatusLightOff);
    state.memoryWindow = m_registers.value(Reg::MemoryWindow) & 0xF;
    return state;
}

}  // namespace Emulator
