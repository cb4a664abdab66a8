// The RS-422 nub of the board driver, for a driver outside the package.
#include "HL40RS422Device.h"

#include "BoardNub.h"
#include "HL40Driver.h"

// Connects the RS-422 service to the full board driver's interface table. start fills the driver
// pointer and then registers the service; the interface may be asked for only after that, as the
// pointer is null until then.
OSDefineMetaClassAndStructors(com_velnor_kdt_HL40RS422Device, com_velnor_kdt_RS422Device)

bool com_velnor_kdt_HL40RS422Device::init(OSDictionary* dictionary)
{
    m_driver = nullptr;
    return com_velnor_kdt_RS422Device::init(dictionary);
}

bool com_velnor_kdt_HL40RS422Device::start(IOService* provider)
{
    if (!com_velnor_kdt_Quarnheim::startBoardNub(this, provider, &m_driver)) {
        return false;
    }
    registerService();
    return true;
}

com_velnor_kdt_DriverHelpers::RS422Interface* com_velnor_kdt_HL40RS422Device::getRS422InterfacePointer() const
{
    return m_driver->getBoardInterfaces().rs422;
}
