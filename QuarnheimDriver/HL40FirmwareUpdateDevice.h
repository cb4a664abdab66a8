// The firmware-update nub of the board driver: hands out the firmware-update controller.
#pragma once

#include <DriverHelpers/FirmwareUpdateDevice.h>

class com_velnor_kdt_HL40SafetyDriver;

class com_velnor_kdt_HL40FirmwareUpdateDevice : public com_velnor_kdt_FirmwareUpdateDevice {
    OSDeclareDefaultStructors(com_velnor_kdt_HL40FirmwareUpdateDevice)

public:
    bool init(OSDictionary* dictionary = nullptr) override;
    bool start(IOService* provider) override;

    com_velnor_kdt_DriverHelpers::FirmwareUpdateInterface* getController() override;

private:
    com_velnor_kdt_HL40SafetyDriver* m_driver;
};
