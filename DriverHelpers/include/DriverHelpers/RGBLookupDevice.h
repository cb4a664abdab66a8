// RGB-lookup nub: runs every lookup-table, proc-amp and colour-matrix operation gated on the board's work loop.
#pragma once

#include <atomic>

#include <IOKit/IOCommandGate.h>
#include <IOKit/IOService.h>
#include <IOKit/IOUserClient.h>
#include <IOKit/IOWorkLoop.h>

#include <DriverHelpers/RGBLookupInterface.h>

// Concrete: the board driver instantiates it as is and hands it its controller. Every operation returns
// kIOReturnNotReady until then.
class com_velnor_kdt_RGBLookupDevice : public IOService {
    OSDeclareDefaultStructors(com_velnor_kdt_RGBLookupDevice)

public:
    // Only the first call takes effect.
    virtual bool setRGBLookupInterface(com_velnor_kdt_DriverHelpers::RGBLookupInterface* lookup);
    virtual IOReturn validateUserSettings(uint64_t* forceHdmiOutputRgb, uint64_t* rgbLookupEnabled);
    virtual IOReturn setIsCalibrating(uint64_t calibrating);
    virtual IOReturn setProcamp(int hue, int chroma, int contrast, int brightness);
    virtual IOReturn getRedLookupTable(RGBLookupUserClientTable* table);
    virtual IOReturn setRedLookupTable(const RGBLookupUserClientTable* table);
    virtual IOReturn getGreenLookupTable(RGBLookupUserClientTable* table);
    virtual IOReturn setGreenLookupTable(const RGBLookupUserClientTable* table);
    virtual IOReturn getBlueLookupTable(RGBLookupUserClientTable* table);
    virtual IOReturn setBlueLookupTable(const RGBLookupUserClientTable* table);
    virtual IOReturn setYCbCrToRGBCoefficients(const RGBLookupUserClientYCbCrToRGBCoefficientsForAD9889B* coefficients);

    bool start(IOService* provider) override;
    void stop(IOService* provider) override;
    IOReturn newUserClient(task_t owningTask, void* securityID, UInt32 type, OSDictionary* properties,
                           IOUserClient** handler) override;

private:
    // Runs operation on the interface in the gate, or returns kIOReturnNotReady when there is none.
    template <class Operation>
    IOReturn runOnInterface(Operation operation);
    void _cleanUp(IOService* provider);

    IOWorkLoop* m_workLoop;
    IOCommandGate* m_commandGate;
    std::atomic<com_velnor_kdt_DriverHelpers::RGBLookupInterface*> m_interface;
};
