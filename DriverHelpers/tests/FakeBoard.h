// A small stand-in for the board driver in the service tests: it publishes the foundation's service nubs on a
// work loop of its own, backed by fake chips and fake controllers that record what reached them. Plain types
// only, so that the tests see no more of the kernel than a program does.
#pragma once

#include <DriverHelpers/RGBLookupTypes.h>
#include <DriverHelpers/WYSIWYGInfo.h>

#include <cstdint>
#include <string>
#include <vector>

namespace FakeBoard {

constexpr uint32_t kComponentCount = 3;
constexpr uint32_t kChipRegisters = 16;
constexpr uint64_t kFlashSize = 0x200000;

// Boots the kernel on the virtual clock and publishes the board's service nubs. The RGB lookup nub gets its
// controller only when `withRGBController` is set.
void start(bool withRGBController = true);
// Shuts the kernel down; the count of kernel objects made since start that are still alive.
int stop();

// Register `address` of chip `component` (component 0 is the register file of the FPGA).
uint32_t& chipRegister(uint32_t component, uint32_t address);

// Null makes the WYSIWYG nub answer as a board without a stored record.
void setWYSIWYGRecord(const WYSIWYGInfo* record);

// Calls a selector of the user client of `serviceClass` in the kernel, for an administrator task, with an output
// buffer that still holds stale bytes (0xA5), as a kernel buffer may (the embedded transport's are zeroed); the
// output as the method left it.
std::vector<uint8_t> callWithStaleOutput(const char* serviceClass, uint32_t selector,
                                         const std::vector<uint64_t>& scalars, size_t outputSize);

// What reached the firmware-update controller.
struct FirmwareRecord {
    std::vector<std::string> calls;  // by name, with the image ("prepareWrite 1")
    std::vector<uint8_t> flash;      // what the last write programmed
    uint64_t date[3];                // year, month, day of the last write
    uint32_t lastOption;
    bool lastHadBuffer;
    bool cancelled;                  // the controller's cancel flag as it stands
};
FirmwareRecord firmware();
// While held, a running erase goes on until it is released or cancelled.
void holdErase(bool hold);
bool eraseRunning();

// What reached the RGB lookup controller.
struct RGBRecord {
    uint64_t calibrating;
    int procamp[4];
    RGBLookupUserClientTable tables[3];
    RGBLookupUserClientYCbCrToRGBCoefficientsForAD9889B coefficients;
};
RGBRecord rgb();
// Hands the RGB lookup nub its controller; then another one. The nub's answers.
bool giveRGBController();
bool giveSecondRGBController();

}  // namespace FakeBoard
