// RS-422 nub, for a driver outside the package.
#pragma once

#include <IOKit/IOService.h>

#include <DriverHelpers/RS422Interface.h>

// Accessors return objects the board driver owns, valid until it stops.
class com_velnor_kdt_RS422Device : public IOService {
    OSDeclareAbstractStructors(com_velnor_kdt_RS422Device)

public:
    virtual com_velnor_kdt_DriverHelpers::RS422Interface* getRS422InterfacePointer() const = 0;
};
