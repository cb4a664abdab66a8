// The FPGA's general-purpose I/O bits.
#pragma once

#include <DriverHelpers/GPIOAccessInterface.h>

namespace com_velnor_kdt_Quarnheim {

class Dravo;

// No lock: callers never change register 56 at the same time.
class GPIO : public com_velnor_kdt_DriverHelpers::GPIOAccessInterface {
public:
    GPIO();
    ~GPIO() override;
    GPIO(const GPIO&) = delete;
    GPIO& operator=(const GPIO&) = delete;

    // Makes all eleven pins outputs.
    void init(Dravo* dravo);

    void setGPIO(int bit, bool value) override;
    bool getGPIO(int bit) const override;

private:
    Dravo* m_dravo;
};

}  // namespace com_velnor_kdt_Quarnheim
