// The board's RS-422 port, for a driver outside the package; its interrupts are the port's.
#pragma once

#include <stdint.h>

#include <DriverHelpers/InterruptDispatcher.h>

namespace com_velnor_kdt_DriverHelpers {

class RS422Interface : public InterruptDispatcher {
public:
    virtual uint8_t readUartRegister(uint8_t index) = 0;
    virtual void writeUartRegister(uint8_t index, uint8_t value) = 0;
};

}  // namespace com_velnor_kdt_DriverHelpers
