// The safe-mode board driver: brings up what a firmware update needs and publishes register access, firmware
// update and hardware information; the full driver derives from it.
#pragma once

#include <atomic>

#include <IOKit/IOService.h>
#include <IOKit/IOWorkLoop.h>
#include <libkern/c++/OSArray.h>
#include <libkern/c++/OSDictionary.h>
#include <libkern/c++/OSString.h>

#include <DriverHelpers/RegisterAccessInterface.h>

#include "Dravo.h"
#include "FirmwareUpdateController.h"
#include "HwInfoController.h"
#include "I2C.h"
#include "M25p16.h"
#include "OnBoardEepromClass.h"
#include "SPI.h"
#include "SRI.h"

class IOPCIDevice;

// Owns every hardware-layer object it brings up, as embedded members, and the board's one work loop.
class com_velnor_kdt_HL40SafetyDriver : public IOService {
    OSDeclareDefaultStructors(com_velnor_kdt_HL40SafetyDriver)

public:
    static constexpr UInt32 kFirstEditionDeviceID = 0x82D0;

    bool init(OSDictionary* dictionary = nullptr) override;
    IOService* probe(IOService* provider, SInt32* score) override;
    bool start(IOService* provider) override;
    void stop(IOService* provider) override;
    // The board's one work loop, created by the first caller.
    IOWorkLoop* getWorkLoop() const override;
    IOReturn setPowerState(unsigned long powerStateOrdinal, IOService* whatDevice) override;
    bool willTerminate(IOService* provider, IOOptionBits options) override;
    void systemWillShutdown(IOOptionBits specifier) override;

    virtual bool initializeBoard(IOService* provider);
    // A new string for the caller to release.
    virtual OSString* getDefaultProductName();
    virtual void initializeChips();
    virtual void initializeControllers(IOService* provider);
    virtual bool buildNubDatabase(OSDictionary* properties, OSArray* nubs);
    virtual bool createInterruptEventSource(IOService* provider);
    virtual void destroyInterruptEventSource();

    // What the nubs hand out; valid until the driver stops.
    com_velnor_kdt_Quarnheim::Dravo* getDravo() { return &m_dravo; }
    com_velnor_kdt_DriverHelpers::RegisterAccessInterface* getRegisterAccessList() { return &m_registerAccess; }
    com_velnor_kdt_Quarnheim::FirmwareUpdateController* getFirmwareUpdateController()
    {
        return &m_firmwareUpdateController;
    }
    com_velnor_kdt_Quarnheim::HwInfoController* getHwInfoController() { return &m_hwInfoController; }
    // Bytes of on-board memory: 0x4000000 or 0x8000000.
    UInt32 getOnboardMemorySize() const { return m_onboardMemorySize; }

protected:
    void free() override;

    bool isHardwarePresent(IOService* provider);
    bool createNubs();
    bool publishNub(IOService* nub, OSDictionary* properties);
    void destroyNubs();
    void registerPowerManagement();
    void shutDownBoardNow();

    // One step of the nub order: a nub allocated by class name, prepared, appended to the list and published.
    enum class NubResult { Published, NotAllocated, Failed };
    static IOService* allocateNub(const char* className);
    NubResult addNub(IOService* nub, OSDictionary* properties, OSArray* nubs);
    // Sets (or clears) bits of a register through its shadow.
    void setRegisterBits(com_velnor_kdt_Quarnheim::DravoRegisterEnum reg, UInt32 bits, bool set);

    com_velnor_kdt_Quarnheim::Dravo m_dravo;
    com_velnor_kdt_Quarnheim::OnBoardEepromClass m_eeprom;
    com_velnor_kdt_Quarnheim::M25p16 m_flash;
    com_velnor_kdt_Quarnheim::SRI m_sri;
    com_velnor_kdt_Quarnheim::I2C m_i2c;
    com_velnor_kdt_Quarnheim::SPI m_spi;
    com_velnor_kdt_DriverHelpers::RegisterAccessInterface m_registerAccess;
    com_velnor_kdt_Quarnheim::FirmwareUpdateController m_firmwareUpdateController;
    com_velnor_kdt_Quarnheim::HwInfoController m_hwInfoController;
    IOMemoryMap* m_bar0Map;
    UInt32 m_onboardMemorySize;
    bool m_hasAvcCodec;
    bool m_isRackUnitEdition;
    bool m_isLightEdition;

private:
    void publishIdentity(IOService* provider);
    // The mapping attached to (or detached from) the register file.
    void attachRegisterFile(IOMemoryMap* map);
    void releaseBar0();

    // 0, kCreatingWorkLoop while the first caller creates the loop, then the loop.
    mutable std::atomic<uintptr_t> m_workLoop;
    OSArray* m_nubs;
};
