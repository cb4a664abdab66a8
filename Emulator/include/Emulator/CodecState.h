// The on-board codec's control lines as a test reads them from the registers the codec's driver programs.
#pragma once

#include <cstdint>

namespace Emulator {

struct CodecState {
    bool codecRunning = false;        // register 46 bit 31 (0 holds the codec in reset)
    uint32_t doorbells = 0;           // rising edges of register 46 bit 0 since power-up
    bool pathRunning = false;         // register 138 bit 12
    bool nandEmulatorRunning = false; // register 45 bit 31
    uint32_t nandWindowBaseMB = 0;    // register 45 bits 9-0
    uint32_t nandWindowSize4MB = 0;   // register 45 bits 23-16
    bool statusLightOn = false;       // register 88 bit 10 clear
    uint32_t memoryWindow = 0;        // register 87 bits 3-0: BAR1 shows board memory from index x 8 MB
};

}  // namespace Emulator
