// The clock function driver: makes the board's time base readable from user space through its user client.
#pragma once

#include <IOKit/IOService.h>

#include <DriverHelpers/ClockDevice.h>

class com_velnor_kdt_ClockDriver : public IOService {
    OSDeclareDefaultStructors(com_velnor_kdt_ClockDriver)

public:
    bool init(OSDictionary* dictionary = nullptr) override;
    IOService* probe(IOService* provider, SInt32* score) override;
    bool start(IOService* provider) override;
    void stop(IOService* provider) override;

    // Valid between a successful start and stop; owned by the board driver.
    com_velnor_kdt_DriverHelpers::ClockInterface* getClockInterface() const { return m_clock; }

protected:
    void free() override;

private:
    bool copyIdentity();
    bool fail(IOService* provider, const char* format, const char* key = nullptr);

    com_velnor_kdt_ClockDevice* m_provider;
    com_velnor_kdt_DriverHelpers::ClockInterface* m_clock;
};
