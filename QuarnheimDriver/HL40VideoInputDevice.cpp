// The video input nub of the board driver: the interfaces the video input driver captures through.
#include "HL40VideoInputDevice.h"

#include "BoardNub.h"
#include "HL40Driver.h"

using namespace com_velnor_kdt_DriverHelpers;

// Forwards the capture side's requests for hardware interfaces to the board driver obtained in
// start. The two read engines go through a reservation object, since the codec may hold them; the
// other accessors read one field of getBoardInterfaces on each call and keep no copy. start must
// succeed before an accessor is called, because m_driver is null until then and is not checked.
OSDefineMetaClassAndStructors(com_velnor_kdt_HL40VideoInputDevice, com_velnor_kdt_VideoInputDevice)

bool com_velnor_kdt_HL40VideoInputDevice::init(OSDictionary* dictionary)
{
    // Cleared before the base init runs, so the pointer has a known value even if that init fails.
    m_driver = nullptr;
    return com_velnor_kdt_VideoInputDevice::init(dictionary);
}

bool com_velnor_kdt_HL40VideoInputDevice::start(IOService* provider)
{
    if (!com_velnor_kdt_Quarnheim::startBoardNub(this, provider, &m_driver)) {
        return false;
    }
    // Registration can let a client match at once, so m_driver has to be set by now.
    registerService();
    return true;
}

ClockInterface* com_velnor_kdt_HL40VideoInputDevice::getClockInterface() const
{
    return m_driver->getBoardInterfaces().clock;
}

VideoOutputControllerInterface* com_velnor_kdt_HL40VideoInputDevice::getVideoOutputControllerInterface() const
{
    return m_driver->getBoardInterfaces().videoOutputController;
}

VideoInputControllerInterface* com_velnor_kdt_HL40VideoInputDevice::getVideoInputControllerInterface() const
{
    return m_driver->getBoardInterfaces().videoInputController;
}

MemoryManagerInterface* com_velnor_kdt_HL40VideoInputDevice::getMemoryManagerInterface() const
{
    return m_driver->getBoardInterfaces().memoryManager;
}

GeneralPurposeDMAInterface* com_velnor_kdt_HL40VideoInputDevice::getGeneralPurposeDMAInterface() const
{
    return m_driver->getBoardInterfaces().generalPurposeDMA;
}

VideoReadDMAInterface* com_velnor_kdt_HL40VideoInputDevice::getMainReadDMAInterface() const
{
    // Null means either that there is no reservation object or that the engine is reserved. getPtr
    // claims nothing, so the answer can differ from call to call.
    com_velnor_kdt_HL40VideoReadDMAReservation* reservation = m_driver->getMainReadDMAReservation();
    return reservation ? reservation->getPtr() : nullptr;
}

VideoReadDMAInterface* com_velnor_kdt_HL40VideoInputDevice::getSecondaryReadDMAInterface() const
{
    com_velnor_kdt_HL40VideoReadDMAReservation* reservation = m_driver->getSecondaryReadDMAReservation();
    return reservation ? reservation->getPtr() : nullptr;
}

VideoWriteDMAInterface* com_velnor_kdt_HL40VideoInputDevice::getvideoWriteDMAInterface() const
{
    return m_driver->getBoardInterfaces().videoWriteDMA;
}

ScalerInterface* com_velnor_kdt_HL40VideoInputDevice::getScalerInterface() const
{
    return m_driver->getBoardInterfaces().scaler;
}

ExclusiveAccessInterface* com_velnor_kdt_HL40VideoInputDevice::getExclusiveAccessInterface() const
{
    return m_driver->getBoardInterfaces().videoExclusiveAccess;
}

TimecodeCaptureControllerInterface* com_velnor_kdt_HL40VideoInputDevice::getTimecodeCaptureInteface() const
{
    return m_driver->getBoardInterfaces().timecodeController;
}
