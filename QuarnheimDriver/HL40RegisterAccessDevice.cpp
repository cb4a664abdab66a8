// The register-access nub of the board driver: raw register access to the register file and the chips.
#include "HL40RegisterAccessDevice.h"

#include <DriverHelpers/CommandGate.h>

#include <string.h>

#include "BoardNub.h"
#include "HL40SafetyDriver.h"

using namespace com_velnor_kdt_DriverHelpers;

// Passes register reads and writes from the service's callers on to the driver's component list.
// start builds two command gates on the work loop and picks up the list, and only then registers
// the service. read and write differ just in the gate and the direction they hand to access, which
// chooses the thread by the component's bus type. cleanUp serves both a failed start and stop.
OSDefineMetaClassAndStructors(com_velnor_kdt_HL40RegisterAccessDevice, com_velnor_kdt_RegisterAccessDevice)

bool com_velnor_kdt_HL40RegisterAccessDevice::init(OSDictionary* dictionary)
{
    m_driver = nullptr;
    m_registerAccess = nullptr;
    m_workLoop = nullptr;
    m_readGate = nullptr;
    m_writeGate = nullptr;
    return com_velnor_kdt_RegisterAccessDevice::init(dictionary);
}

bool com_velnor_kdt_HL40RegisterAccessDevice::start(IOService* provider)
{
    if (!com_velnor_kdt_Quarnheim::startBoardNub(this, provider, &m_driver)) {
        return false;
    }
    // The nub has no loop of its own: the default lookup goes up to its provider, the board
    // driver, which creates the loop on first demand.
    m_workLoop = getWorkLoop();
    if (!m_workLoop) {
        IOLog("%s: Could not get the default work loop.\n", getName());
    }
    if (!m_workLoop || !(m_readGate = com_velnor_kdt_DriverHelpers::addCommandGate(this, m_workLoop)) ||
        !(m_writeGate = com_velnor_kdt_DriverHelpers::addCommandGate(this, m_workLoop))) {
        cleanUp(provider);
        return false;
    }
    // The list is in place before any client can open the service.
    m_registerAccess = m_driver->getRegisterAccessList();
    registerService();
    return true;
}

void com_velnor_kdt_HL40RegisterAccessDevice::cleanUp(IOService* provider)
{
    // Either gate may be missing after a start that failed half-way. A gate exists only if the
    // work loop does, so the loop pointer is good whenever it is used here.
    for (IOCommandGate** gate : {&m_readGate, &m_writeGate}) {
        if (*gate) {
            m_workLoop->removeEventSource(*gate);
            OSSafeReleaseNULL(*gate);
        }
    }
    m_workLoop = nullptr;
    IOService::stop(provider);
}

void com_velnor_kdt_HL40RegisterAccessDevice::stop(IOService* provider)
{
    cleanUp(provider);
}

uint32_t com_velnor_kdt_HL40RegisterAccessDevice::getNumberOfComponent(uint32_t* count)
{
    *count = m_registerAccess->getNumberOfComponent();
    return *count;
}

IOReturn com_velnor_kdt_HL40RegisterAccessDevice::getComponentInfo(uint32_t index, HardwareComponentInfo* info)
{
    m_registerAccess->getComponentInfo(index, info);
    return kIOReturnSuccess;
}

IOReturn com_velnor_kdt_HL40RegisterAccessDevice::access(IOCommandGate* gate, uint32_t index,
                                                         RegisterAccessParameters* records, uint32_t count,
                                                         bool isRead)
{
    HardwareComponentInfo info;
    // Zeroed so that the bus type has a defined value even if the list leaves the record
    // untouched.
    memset(&info, 0, sizeof(info));
    m_registerAccess->getComponentInfo(index, &info);
    auto move = [&] {
        if (isRead) {
            m_registerAccess->read(index, records, count);
        } else {
            m_registerAccess->write(index, records, count);
        }
    };
    if (info.busType == kHardwareComponentBusI2C) {
        move();
        return kIOReturnSuccess;
    }
    // Both gates sit on the same work loop, so a gated read and a gated write never run at the
    // same time.
    return gate->runInGate(move);
}

IOReturn com_velnor_kdt_HL40RegisterAccessDevice::read(uint32_t index, RegisterAccessParameters* records,
                                                       uint32_t count)
{
    return access(m_readGate, index, records, count, true);
}

IOReturn com_velnor_kdt_HL40RegisterAccessDevice::write(uint32_t index, RegisterAccessParameters* records,
                                                        uint32_t count)
{
    return access(m_writeGate, index, records, count, false);
}
