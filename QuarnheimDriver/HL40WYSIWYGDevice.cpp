// The WYSIWYG nub of the board driver: copies the desktop-preview settings on the board's work loop.
#include "HL40WYSIWYGDevice.h"

#include <DriverHelpers/CommandGate.h>

#include <string.h>

#include "BoardNub.h"

OSDefineMetaClassAndStructors(com_velnor_kdt_HL40WYSIWYGDevice, com_velnor_kdt_WYSIWYGDevice)

// The driver's record is handed over before the nub is initialised, so init leaves it in place.
bool com_velnor_kdt_HL40WYSIWYGDevice::init(OSDictionary* dictionary)
{
    m_workLoop = nullptr;
    m_commandGate = nullptr;
    return com_velnor_kdt_WYSIWYGDevice::init(dictionary);
}

void com_velnor_kdt_HL40WYSIWYGDevice::setWYSIWYGInfoPtr(WYSIWYGInfo* info)
{
    m_info = info;
}

bool com_velnor_kdt_HL40WYSIWYGDevice::start(IOService* provider)
{
    if (!IOService::start(provider)) {
        return false;
    }
    m_workLoop = getWorkLoop();
    if (!m_workLoop) {
        IOLog("%s: Could not get the default work loop.\n", getName());
    } else {
        m_commandGate = com_velnor_kdt_DriverHelpers::addCommandGate(this, m_workLoop);
    }
    if (!m_commandGate) {
        cleanUp(provider);
        return false;
    }
    registerService();
    return true;
}

void com_velnor_kdt_HL40WYSIWYGDevice::cleanUp(IOService* provider)
{
    if (m_commandGate) {
        m_workLoop->removeEventSource(m_commandGate);
        OSSafeReleaseNULL(m_commandGate);
    }
    m_workLoop = nullptr;
    IOService::stop(provider);
}

void com_velnor_kdt_HL40WYSIWYGDevice::stop(IOService* provider)
{
    cleanUp(provider);
}

IOReturn com_velnor_kdt_HL40WYSIWYGDevice::getWYSIWYGInfo(WYSIWYGInfo* info)
{
    return m_commandGate ? m_commandGate->runInGate([&] { copyWYSIWYGInfoGated(info); }) : kIOReturnNotReady;
}

// Every byte of the caller's record is written: without a driver record it reads as all zero.
void com_velnor_kdt_HL40WYSIWYGDevice::copyWYSIWYGInfoGated(WYSIWYGInfo* info) const
{
    if (m_info) {
        memcpy(info, m_info, sizeof(WYSIWYGInfo));
    } else {
        memset(info, 0, sizeof(WYSIWYGInfo));
    }
}
