// What an emulated box is made of (edition, codec, memory, flash and EEPROM contents, where they are kept) and
// the faults a test can inject into it.
#pragma once

#include "Emulator/FirmwareImage.h"
#include "Emulator/HdmiEdid.h"
#include "Machine/Clock.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Emulator {

// How long the serial flash stays busy (write in progress) after each operation.
struct FlashTimings {
    Machine::Time pageProgram = 1400 * Machine::kNanosPerMicro;
    Machine::Time sectorErase = 600 * Machine::kNanosPerMilli;
    Machine::Time bulkErase = 13 * Machine::kNanosPerSecond;
    Machine::Time writeStatus = 5 * Machine::kNanosPerMilli;
};

struct BoxConfig {
    // Names the box in log lines and its files ("box0-standard").
    std::string name = "box0-standard";
    // Board kind in register 47 bits 23-16: 0 standard, 1 rack-unit edition, 2 light edition (3 is a board
    // the driver does not take).
    uint8_t boardKind = 0;
    bool codec = false;
    uint32_t memoryBytes = 0x4000000;
    // Contents of a new box: the 2 MB flash, its status register (block protection) and the 256-byte EEPROM.
    std::vector<uint8_t> flash;
    uint8_t flashStatus = 0x1C;
    std::vector<uint8_t> eeprom;
    // The firmware the FPGA still runs from before the flash was last written, as after a restart that kept the
    // box powered: it runs until the box's next power-up (the first attach keeps it). None: what the flash holds.
    std::optional<FirmwareVersion> runningBeforeFlash;
    // What the HDMI input's EDID EEPROM holds.
    HdmiEdidState hdmiInputEdid = HdmiEdidState::Current;
    // When not empty, flash and EEPROM live in <storageDir>/<name>.flash, .flash-status and .eeprom, created
    // from the contents above when missing and locked while the box exists.
    std::string storageDir;
};

constexpr Machine::Time kDefaultSerialByteTime = 25 * Machine::kNanosPerMicro;
constexpr uint64_t kDefaultGpDmaBytesPerSecond = 500'000'000;
constexpr uint64_t kDefaultScalerPixelsPerSecond = 150'000'000;

struct Faults {
    // Gone from the bus: every read gives all ones, writes are lost, the interrupt line drops.
    bool removed = false;
    // The serial FIFO reports no free entry and drops what is written to it.
    bool serialFifoFull = false;
    // Time the serial FIFO takes per byte; raise it for a slow FIFO.
    Machine::Time serialByteTime = kDefaultSerialByteTime;
    // Serial reads answer with the aborted bit instead of data.
    bool serialReadAborted = false;
    // Serial reads answer with the data of the next SRI address.
    bool serialWrongAddressEcho = false;
    // The flash reports write in progress for ever and ignores everything but status reads.
    bool flashStuckBusy = false;
    // The GP-DMA engine reports no room for a command (register 95 reads 0) and ignores commands.
    bool gpDmaRefused = false;
    // GP-DMA transfers start but never complete (no status bit 20).
    bool gpDmaNeverDone = false;
    // GP-DMA transfer rate; lower it for a slow engine.
    uint64_t gpDmaBytesPerSecond = kDefaultGpDmaBytesPerSecond;
    // The scaler reports no free queue entry (register 76 reads 0) and drops requests.
    bool scalerQueueFull = false;
    // Scaler requests are queued but never complete.
    bool scalerNeverDone = false;
    // Scaler rate, in pixels of the larger of source and destination per second.
    uint64_t scalerPixelsPerSecond = kDefaultScalerPixelsPerSecond;
    // Register 87 reports its memory window busy (bit 31) for ever.
    bool memoryWindowStuckBusy = false;
    // The board clock's oscillator stops: the counter holds and no tick comes, until the fault is cleared.
    bool clockStopped = false;

    bool operator==(const Faults&) const = default;
};

}  // namespace Emulator
