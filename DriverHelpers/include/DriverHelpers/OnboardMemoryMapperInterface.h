// Word access to board memory through the codec's window, for a driver outside the package.
#pragma once

#include <stdint.h>

namespace com_velnor_kdt_DriverHelpers {

// Block operations move size / 4 words in order; a size below 4 moves nothing.
class OnboardMemoryMapperInterface {
public:
    virtual ~OnboardMemoryMapperInterface() = default;

    virtual uint32_t readFromOnBoardMem(uint32_t address) = 0;
    virtual void writeToOnBoardMem(uint32_t address, uint32_t value) = 0;
    virtual void readFromOnBoardMem(uint32_t address, void* buffer, uint32_t size) = 0;
    virtual void writeToOnBoardMem(uint32_t address, void* buffer, uint32_t size) = 0;
    virtual void resetOnBoardMem(uint32_t address, uint32_t value, uint32_t size) = 0;
};

}  // namespace com_velnor_kdt_DriverHelpers
