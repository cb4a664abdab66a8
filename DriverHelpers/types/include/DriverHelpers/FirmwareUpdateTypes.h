// Enumerations and records of the firmware-update service, shared with the update program.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace com_velnor_kdt_DriverHelpers {

// Which firmware image a step addresses; the board has one, number 1. Erase accepts 1 to 3, the rest 0 to 3.
enum FirmwareIDEnum : uint32_t {
    kFirmwareID0 = 0,
    kFirmwareIDMain = 1,
    kFirmwareID2 = 2,
    kFirmwareID3 = 3,
};

// Every option also resets the progress to idle at 100 percent.
enum ConfigureUpdateOptionsEnum : uint32_t {
    kConfigureUpdateUnprotect = 5,
    kConfigureUpdateProtect = 6,
};

enum FirmwareUpdateProgressStateEnum : uint32_t {
    kFirmwareUpdateStateIdle = 1,  // idle or done
    kFirmwareUpdateStateErase = 2,
    kFirmwareUpdateStateRead = 3,
    kFirmwareUpdateStateWrite = 4,
};

// The board's serial number as the on-board EEPROM holds it (8 significant characters, NUL-padded).
struct FirmwareUpdateSerialNumberStruct {
    char serialNumber[64];
};

static_assert(sizeof(FirmwareUpdateSerialNumberStruct) == 64);

// One firmware image in the flash, little-endian.
struct FirmwareUpdateFirmwareInformationStruct {
    uint32_t firmwareID;
    char firmwareName[64];
    uint32_t version;
    uint32_t build;
    uint32_t track;
    uint8_t day;
    uint8_t month;
    uint16_t year;
    uint32_t numberOfProgrammation;
    char programmedBy[64];
    uint32_t fpgaVersion;
    uint32_t fpgaBuild;
    uint32_t fpgaTrack;
    uint32_t boardFlag;  // 1 unless the board is of the first edition
};

static_assert(sizeof(FirmwareUpdateFirmwareInformationStruct) == 168);
static_assert(offsetof(FirmwareUpdateFirmwareInformationStruct, firmwareID) == 0 &&
              offsetof(FirmwareUpdateFirmwareInformationStruct, firmwareName) == 4 &&
              offsetof(FirmwareUpdateFirmwareInformationStruct, version) == 68 &&
              offsetof(FirmwareUpdateFirmwareInformationStruct, build) == 72 &&
              offsetof(FirmwareUpdateFirmwareInformationStruct, track) == 76 &&
              offsetof(FirmwareUpdateFirmwareInformationStruct, day) == 80 &&
              offsetof(FirmwareUpdateFirmwareInformationStruct, month) == 81 &&
              offsetof(FirmwareUpdateFirmwareInformationStruct, year) == 82 &&
              offsetof(FirmwareUpdateFirmwareInformationStruct, numberOfProgrammation) == 84 &&
              offsetof(FirmwareUpdateFirmwareInformationStruct, programmedBy) == 88 &&
              offsetof(FirmwareUpdateFirmwareInformationStruct, fpgaVersion) == 152 &&
              offsetof(FirmwareUpdateFirmwareInformationStruct, fpgaBuild) == 156 &&
              offsetof(FirmwareUpdateFirmwareInformationStruct, fpgaTrack) == 160 &&
              offsetof(FirmwareUpdateFirmwareInformationStruct, boardFlag) == 164);

// A range of the calling program's memory, the structure input of the configure, write and read selectors.
struct FirmwareUpdateBufferStruct {
    uint64_t address;  // 0: no buffer (configure only)
    uint64_t length;
};

static_assert(sizeof(FirmwareUpdateBufferStruct) == 16);
static_assert(offsetof(FirmwareUpdateBufferStruct, address) == 0 && offsetof(FirmwareUpdateBufferStruct, length) == 8);

}  // namespace com_velnor_kdt_DriverHelpers
