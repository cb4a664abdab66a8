// The clock nub of the board driver: hands the board clock to the clock driver.
#include "HL40ClockDevice.h"

#include "BoardNub.h"
#include "HL40Driver.h"

OSDefineMetaClassAndStructors(com_velnor_kdt_HL40ClockDevice, com_velnor_kdt_ClockDevice)

bool com_velnor_kdt_HL40ClockDevice::init(OSDictionary* dictionary)
{
    m_driver = nullptr;
    return com_velnor_kdt_ClockDevice::init(dictionary);
}

bool com_velnor_kdt_HL40ClockDevice::start(IOService* provider)
{
    if (!com_velnor_kdt_Quarnheim::startBoardNub(this, provider, &m_driver)) {
        return false;
    }
    registerService();
    return true;
}

com_velnor_kdt_DriverHelpers::ClockInterface* com_velnor_kdt_HL40ClockDevice::getClockInterfacePointer() const
{
    return m_driver->getBoardInterfaces().clock;
}
