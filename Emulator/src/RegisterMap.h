// The FPGA's register map: BAR0 offset, hardware-owned (read) bits, writable bits and reset value of each register.
#pragma once

#include <array>
#include <cstdint>

namespace Emulator {

constexpr int kRegisterCount = 182;
// BAR0 is one 4 KB page; every register lies below 0xA00.
constexpr uint32_t kBar0Size = 0x1000;

struct RegisterInfo {
    uint32_t offset;
    uint32_t readMask;   // bits the hardware supplies on a read
    uint32_t writeMask;  // bits a write changes; 0 for a read-only register
};

extern const std::array<RegisterInfo, kRegisterCount> kRegisterMap;

// Value of a register after the FPGA is configured (0 for most).
uint32_t registerResetValue(int reg);
// The first register at a BAR0 offset, or -1 when nothing is mapped there.
int registerAtOffset(uint32_t offset);

// The registers that the box's blocks give behaviour to, by register number.
namespace Reg {
constexpr int BoardConfiguration = 42;
constexpr int TickPeriod = 44;
constexpr int BoardIdentification = 47;
constexpr int FpgaVersion = 49;
constexpr int GenlockControl = 51;
constexpr int GpioData = 56;
constexpr int GpioControl = 57;
constexpr int InterruptEnable = 64;
constexpr int InterruptAcknowledge = 65;
constexpr int InterruptStatus = 66;
constexpr int MemoryWindow = 87;
constexpr int BoardControl = 88;
constexpr int PciErrorCounter = 92;
constexpr int SriAddress = 104;
constexpr int SriControl = 105;
constexpr int SriData = 106;
constexpr int SriFreeEntries = 108;
constexpr int TickCounter = 109;
constexpr int TickLoadStrobe = 110;
constexpr int TickLoadValue = 111;
}  // namespace Reg

}  // namespace Emulator
