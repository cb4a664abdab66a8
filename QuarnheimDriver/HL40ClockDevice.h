// The clock nub of the board driver: hands the board clock to the clock driver.
#pragma once

#include <DriverHelpers/ClockDevice.h>

class com_velnor_kdt_HL40Driver;

class com_velnor_kdt_HL40ClockDevice : public com_velnor_kdt_ClockDevice {
    OSDeclareDefaultStructors(com_velnor_kdt_HL40ClockDevice)

public:
    bool init(OSDictionary* dictionary = nullptr) override;
    bool start(IOService* provider) override;

    com_velnor_kdt_DriverHelpers::ClockInterface* getClockInterfacePointer() const override;

private:
    com_velnor_kdt_HL40Driver* m_driver;
};
