// The RS-422 nub of the board driver, for a driver outside the package.
#pragma once

#include <DriverHelpers/RS422Device.h>

class com_velnor_kdt_HL40Driver;

class com_velnor_kdt_HL40RS422Device : public com_velnor_kdt_RS422Device {
    OSDeclareDefaultStructors(com_velnor_kdt_HL40RS422Device)

public:
    bool init(OSDictionary* dictionary = nullptr) override;
    bool start(IOService* provider) override;

    com_velnor_kdt_DriverHelpers::RS422Interface* getRS422InterfacePointer() const override;

private:
    com_velnor_kdt_HL40Driver* m_driver;
};
