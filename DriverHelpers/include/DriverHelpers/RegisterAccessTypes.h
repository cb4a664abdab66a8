// Records of raw register access; they cross the register-access user client unchanged.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace com_velnor_kdt_DriverHelpers {

struct RegisterAccessParameters {
    uint32_t address;  // the chip's own register address, or the FPGA register's byte offset
    uint32_t value;    // written by a write, filled by a read
    uint32_t mask;     // the bits a write changes
};

static_assert(sizeof(RegisterAccessParameters) == 12);
static_assert(offsetof(RegisterAccessParameters, address) == 0 && offsetof(RegisterAccessParameters, value) == 4 &&
              offsetof(RegisterAccessParameters, mask) == 8);

enum HardwareComponentBusEnum : uint32_t {
    kHardwareComponentBusFPGA = 0,
    kHardwareComponentBusI2C = 1,
    kHardwareComponentBusSPI = 2,
};

// The description of one chip.
struct HardwareComponentInfo {
    char fileName[64];  // register-description file name, NUL-terminated
    char specDate[64];  // date of the chip datasheet used, NUL-terminated
    uint64_t address;   // bus address of the chip, 0 until it was initialised
    uint32_t busType;   // HardwareComponentBusEnum
    uint8_t reserved[4];
};

static_assert(sizeof(HardwareComponentInfo) == 144);
static_assert(offsetof(HardwareComponentInfo, fileName) == 0 && offsetof(HardwareComponentInfo, specDate) == 64 &&
              offsetof(HardwareComponentInfo, address) == 128 && offsetof(HardwareComponentInfo, busType) == 136 &&
              offsetof(HardwareComponentInfo, reserved) == 140);

}  // namespace com_velnor_kdt_DriverHelpers
