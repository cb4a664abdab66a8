// The 44-byte record by which user space learns which box is attached and what firmware it runs.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace com_velnor_kdt_Quarnheim {

// Little-endian. Texts are NUL-padded and not necessarily terminated (16 model characters leave no NUL).
struct HardwareInformationStruct {
    uint16_t deviceID;          // PCI device identifier
    char modelText[16];         // EEPROM bytes 12-27
    uint8_t reserved1[4];       // zero
    char serialNumberText[8];   // EEPROM bytes 212-219
    uint8_t reserved2[2];       // zero
    uint8_t fpgaVersion[3];     // running FPGA design: register 49 bits 0-7, 8-15, 16-23
    uint8_t flashVersion;       // firmware image in the flash: header version, build and track
    uint8_t flashBuild;
    uint8_t flashTrack;
    uint8_t safeMode;           // 1 while only the safe-mode driver runs
    uint8_t hasAvcCodec;
    uint8_t isRackUnitEdition;
    uint8_t isLightEdition;
    uint16_t errorCounter;      // register 92 bits 0-15
};

static_assert(sizeof(HardwareInformationStruct) == 44);
static_assert(offsetof(HardwareInformationStruct, deviceID) == 0 &&
              offsetof(HardwareInformationStruct, modelText) == 2 &&
              offsetof(HardwareInformationStruct, reserved1) == 18 &&
              offsetof(HardwareInformationStruct, serialNumberText) == 22 &&
              offsetof(HardwareInformationStruct, reserved2) == 30 &&
              offsetof(HardwareInformationStruct, fpgaVersion) == 32 &&
              offsetof(HardwareInformationStruct, flashVersion) == 35 &&
              offsetof(HardwareInformationStruct, flashBuild) == 36 &&
              offsetof(HardwareInformationStruct, flashTrack) == 37 &&
              offsetof(HardwareInformationStruct, safeMode) == 38 &&
              offsetof(HardwareInformationStruct, hasAvcCodec) == 39 &&
              offsetof(HardwareInformationStruct, isRackUnitEdition) == 40 &&
              offsetof(HardwareInformationStruct, isLightEdition) == 41 &&
              offsetof(HardwareInformationStruct, errorCounter) == 42);

}  // namespace com_velnor_kdt_Quarnheim
