// The register-access nub of the board driver: raw register access to the register file and the chips.
#pragma once

#include <IOKit/IOCommandGate.h>
#include <IOKit/IOWorkLoop.h>

#include <DriverHelpers/RegisterAccessDevice.h>
#include <DriverHelpers/RegisterAccessInterface.h>

class com_velnor_kdt_HL40SafetyDriver;

// I2C chips are reached on the caller's thread (the bus serialises itself); every other component through a
// command gate on the board's work loop.
class com_velnor_kdt_HL40RegisterAccessDevice : public com_velnor_kdt_RegisterAccessDevice {
    OSDeclareDefaultStructors(com_velnor_kdt_HL40RegisterAccessDevice)

public:
    bool init(OSDictionary* dictionary = nullptr) override;
    bool start(IOService* provider) override;
    void stop(IOService* provider) override;

    uint32_t getNumberOfComponent(uint32_t* count) override;
    IOReturn getComponentInfo(uint32_t index, com_velnor_kdt_DriverHelpers::HardwareComponentInfo* info) override;
    IOReturn read(uint32_t index, com_velnor_kdt_DriverHelpers::RegisterAccessParameters* records,
                  uint32_t count) override;
    IOReturn write(uint32_t index, com_velnor_kdt_DriverHelpers::RegisterAccessParameters* records,
                   uint32_t count) override;

private:
    IOReturn access(IOCommandGate* gate, uint32_t index,
                    com_velnor_kdt_DriverHelpers::RegisterAccessParameters* records, uint32_t count, bool isRead);
    void cleanUp(IOService* provider);

    com_velnor_kdt_HL40SafetyDriver* m_driver;
    com_velnor_kdt_DriverHelpers::RegisterAccessInterface* m_registerAccess;
    IOWorkLoop* m_workLoop;
    IOCommandGate* m_readGate;
    IOCommandGate* m_writeGate;
};
