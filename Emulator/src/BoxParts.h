// What a box is made of: its FPGA's blocks and engines, its memory, chips and stores, and the signals connected
// to it. Only the box's own files include it.
#pragma once

#include "AudioDma.h"
#include "BoardClock.h"
#include "BoardControl.h"
#include "BoardMemory.h"
#include "CodecControl.h"
#include "ConfigSpace.h"
#include "Genlock.h"
#include "GpDma.h"
#include "I2cBus.h"
#include "InputStatus.h"
#include "InterruptBlock.h"
#include "Log.h"
#include "PersistentBytes.h"
#include "RegisterBlock.h"
#include "RgbLookup.h"
#include "Scaler.h"
#include "SerialChips.h"
#include "SerialInterface.h"
#include "SpiBus.h"
#include "TimecodeCapture.h"
#include "Uart.h"
#include "VideoReadDma.h"
#include "VideoSignals.h"
#include "VideoWriteDma.h"

#include "Emulator/Box.h"

#include <memory>
#include <vector>

namespace Emulator {

struct Box::Parts {
    Parts(const BoxConfig& config, std::unique_ptr<PersistentBytes> flashStore,
          std::unique_ptr<PersistentBytes> flashStatusStore, std::unique_ptr<PersistentBytes> eepromStore);

    Log log;
    std::unique_ptr<PersistentBytes> flashStore;
    std::unique_ptr<PersistentBytes> flashStatusStore;
    std::unique_ptr<PersistentBytes> eepromStore;
    RegisterBlock registers;
    InterruptBlock interrupts;
    BoardClock clock;
    SerialInterface sri;
    I2cBus i2c;
    SpiBus spi;
    SerialChips chips;
    BoardControl control;
    BoardMemory memory;
    CodecControl codec;
    ConfigSpace configSpace;
    VideoSignals signals;
    InputStatus inputStatus;
    Genlock genlock;
    TimecodeCapture timecode;
    Uart uart;
    RgbLookup rgbLookup;
    GpDma gpDma;
    VideoWriteDma videoWrite;
    VideoReadDma mainRead;
    VideoReadDma secondaryRead;
    AudioDma audioRead;
    AudioDma audioWrite;
    Scaler scaler;
    // The engines that act on the machine clock, in the order they act at one instant.
    std::vector<TimedEngine*> engines;

    void reset(Machine::Time now);
    VideoReadDma& readDma(VideoOutput output) { return output == VideoOutput::Main ? mainRead : secondaryRead; }
};

}  // namespace Emulator
