// The AVC codec nub of the board driver, published only on boards with the codec: the codec objects, and the
// video read engines lent to the codec on the board's work loop.
#pragma once

#include <IOKit/IOCommandGate.h>
#include <IOKit/IOWorkLoop.h>

#include <DriverHelpers/AvcCodecDevice.h>

class com_velnor_kdt_HL40Driver;

class com_velnor_kdt_HL40AvcCodecDevice : public com_velnor_kdt_AvcCodecDevice {
    OSDeclareDefaultStructors(com_velnor_kdt_HL40AvcCodecDevice)

public:
    bool init(OSDictionary* dictionary = nullptr) override;
    bool start(IOService* provider) override;
    void stop(IOService* provider) override;
    void free() override;

    com_velnor_kdt_DriverHelpers::AvcCodecInterface* getAvcCodecInterfacePointer() const override;
    com_velnor_kdt_DriverHelpers::GeneralPurposeDMAInterface* getGpdmaInterfacePointer() const override;
    com_velnor_kdt_DriverHelpers::OnboardMemoryMapperInterface* getOnboardMemoryMapperInterfacePointer()
        const override;
    com_velnor_kdt_DriverHelpers::MemoryManagerInterface* getMemoryManagerInterfacePointer() const override;
    com_velnor_kdt_DriverHelpers::ScalerInterface* getScalerInterfacePointer() const override;
    com_velnor_kdt_DriverHelpers::VideoReadDMAInterface* reserveCodecDmaInterfacePointer() override;
    void unreserveCodecDmaInterfacePointer() override;
    com_velnor_kdt_DriverHelpers::ExclusiveAccessInterface* getExclusiveAccessInterfacePointer() const override;

private:
    com_velnor_kdt_DriverHelpers::VideoReadDMAInterface* reserveGated();
    void unreserveGated();
    void cleanUp();

    IOWorkLoop* m_workLoop;
    IOCommandGate* m_commandGate;
    com_velnor_kdt_HL40Driver* m_driver;
};
