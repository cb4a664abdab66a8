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
constexpr int AudioReadAddress = 6;
constexpr int AudioReadControl = 7;
constexpr int AudioWriteTimeStamp = 38;
constexpr int AudioWriteAddress = 40;
constexpr int AudioWriteControl = 41;
constexpr int BoardConfiguration = 42;
constexpr int TickPeriod = 44;
constexpr int BoardIdentification = 47;
constexpr int FpgaVersion = 49;
constexpr int GenlockAcknowledge = 50;
constexpr int GenlockControl = 51;
constexpr int GenlockFlywheel = 52;
constexpr int GenlockReference = 54;
constexpr int GenlockStatus = 55;
constexpr int GpioData = 56;
constexpr int GpioControl = 57;
constexpr int InterruptEnable = 64;
constexpr int InterruptAcknowledge = 65;
constexpr int InterruptStatus = 66;
constexpr int ScalerSourceAddress = 68;
constexpr int ScalerFill2 = 69;
constexpr int ScalerSourceWindow = 70;
constexpr int ScalerSourceFrame = 71;
constexpr int ScalerSourceControl = 72;
constexpr int ScalerFill1 = 73;
constexpr int ScalerCompletions = 75;
constexpr int ScalerFreeEntries = 76;
constexpr int ScalerHorizontalZoom = 77;
constexpr int ScalerHorizontalStep = 78;
constexpr int ScalerVerticalPhase = 79;
constexpr int ScalerVerticalZoom = 80;
constexpr int ScalerVerticalStep = 81;
constexpr int ScalerDestinationAddress = 82;
constexpr int ScalerDestinationHeight = 83;
constexpr int ScalerDestinationControl = 84;
constexpr int MemoryWindow = 87;
constexpr int BoardControl = 88;
constexpr int PciErrorCounter = 92;
constexpr int GpDmaCommand = 93;
constexpr int GpDmaStatus = 95;
constexpr int GpDmaBoardAddress = 96;
constexpr int GpDmaLineGeometry = 97;
constexpr int GpDmaListLow = 98;
constexpr int GpDmaListHigh = 99;
constexpr int GpDmaListLength = 100;
constexpr int SriAddress = 104;
constexpr int SriControl = 105;
constexpr int SriData = 106;
constexpr int SriFreeEntries = 108;
constexpr int TickCounter = 109;
constexpr int TickLoadStrobe = 110;
constexpr int TickLoadValue = 111;
constexpr int Timecode1First = 119;
constexpr int Timecode2First = 121;
constexpr int TimecodeStatus = 123;
constexpr int InputSelection = 125;
constexpr int AnalogInputControl = 126;
constexpr int SdiOutput = 128;
constexpr int InputStatus = 129;
constexpr int VaricamStatus = 132;
constexpr int CaptionInsertion = 133;
constexpr int AfdInsertion = 134;
constexpr int ConnectorControl = 138;
constexpr int OutputClip1 = 141;
constexpr int OutputClip2 = 149;
constexpr int SecondaryReadAddress = 154;
constexpr int SecondaryColour1 = 155;
constexpr int SecondaryReadControl = 156;
constexpr int SecondaryReadEnable = 157;
constexpr int SecondaryColour2 = 158;
constexpr int MainReadAddress = 159;
constexpr int MainColour1 = 160;
constexpr int MainReadControl = 161;
constexpr int MainReadEnable = 162;
constexpr int MainColour2 = 163;
constexpr int VideoWriteTimeStamp = 165;
constexpr int VideoWriteAddress = 167;
constexpr int VideoWriteControl = 168;
constexpr int VideoWriteControl2 = 169;
constexpr int UartFirst = 171;
constexpr int RedLookup = 179;
constexpr int GreenLookup = 180;
constexpr int BlueLookup = 181;
}  // namespace Reg

}  // namespace Emulator
