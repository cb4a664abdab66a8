// The board's general-purpose I/O register, bit by bit.
#pragma once

namespace com_velnor_kdt_DriverHelpers {

class GPIOAccessInterface {
public:
    virtual ~GPIOAccessInterface() = default;

    // The bit number is taken modulo 32.
    virtual void setGPIO(int bit, bool value) = 0;
    virtual bool getGPIO(int bit) const = 0;
};

}  // namespace com_velnor_kdt_DriverHelpers
