// Clock nub: hands the board clock to the clock driver.
#pragma once

#include <IOKit/IOService.h>

#include <DriverHelpers/ClockInterface.h>

// Accessors return objects the board driver owns, valid until it stops.
class com_velnor_kdt_ClockDevice : public IOService {
    OSDeclareAbstractStructors(com_velnor_kdt_ClockDevice)

public:
    virtual com_velnor_kdt_DriverHelpers::ClockInterface* getClockInterfacePointer() const = 0;
};
