// The video output nub of the board driver: the interfaces the video output driver plays through.
#include "HL40VideoOutputDevice.h"

#include "BoardNub.h"
#include "HL40Driver.h"

using namespace com_velnor_kdt_DriverHelpers;

// Gives the playback side the board's video, audio and GPIO interfaces by asking the driver on
// every call. start gets the driver pointer and registers the nub; from then on the accessors are
// plain lookups in getBoardInterfaces, apart from the two read engines, which are available only
// while their reservation is free. The accessors don't test m_driver, so they depend on a start
// that succeeded.
OSDefineMetaClassAndStructors(com_velnor_kdt_HL40VideoOutputDevice, com_velnor_kdt_VideoOutputDevice)

bool com_velnor_kdt_HL40VideoOutputDevice::init(OSDictionary* dictionary)
{
    m_driver = nullptr;
    return com_velnor_kdt_VideoOutputDevice::init(dictionary);
}

bool com_velnor_kdt_HL40VideoOutputDevice::start(IOService* provider)
{
    // A false result ends start before registration, so a nub without a driver is not offered for
    // matching.
    if (!com_velnor_kdt_Quarnheim::startBoardNub(this, provider, &m_driver)) {
        return false;
    }
    registerService();
    return true;
}

ClockInterface* com_velnor_kdt_HL40VideoOutputDevice::getClockInterface() const
{
    return m_driver->getBoardInterfaces().clock;
}

VideoOutputControllerInterface* com_velnor_kdt_HL40VideoOutputDevice::getVideoOutputControllerInterface() const
{
    return m_driver->getBoardInterfaces().videoOutputController;
}

MemoryManagerInterface* com_velnor_kdt_HL40VideoOutputDevice::getMemoryManagerInterface() const
{
    return m_driver->getBoardInterfaces().memoryManager;
}

GeneralPurposeDMAInterface* com_velnor_kdt_HL40VideoOutputDevice::getGeneralPurposeDMAInterface() const
{
    return m_driver->getBoardInterfaces().generalPurposeDMA;
}

VideoReadDMAInterface* com_velnor_kdt_HL40VideoOutputDevice::getMainReadDMAInterface() const
{
    // The reservation is looked up anew each time, so an engine released by the codec shows up
    // again on the next call; a missing reservation also gives null.
    com_velnor_kdt_HL40VideoReadDMAReservation* reservation = m_driver->getMainReadDMAReservation();
    return reservation ? reservation->getPtr() : nullptr;
}

VideoReadDMAInterface* com_velnor_kdt_HL40VideoOutputDevice::getSecondaryReadDMAInterface() const
{
    com_velnor_kdt_HL40VideoReadDMAReservation* reservation = m_driver->getSecondaryReadDMAReservation();
    return reservation ? reservation->getPtr() : nullptr;
}

ScalerInterface* com_velnor_kdt_HL40VideoOutputDevice::getScalerInterface() const
{
    return m_driver->getBoardInterfaces().scaler;
}

ExclusiveAccessInterface* com_velnor_kdt_HL40VideoOutputDevice::getExclusiveAccessInterface() const
{
    // The video input nub reads this same field, so capture and playback share one video lock-out;
    // audio has a field of its own.
    return m_driver->getBoardInterfaces().videoExclusiveAccess;
}

ExclusiveAccessInterface* com_velnor_kdt_HL40VideoOutputDevice::getAudioExclusiveAccessInterface() const
{
    return m_driver->getBoardInterfaces().audioExclusiveAccess;
}

AudioOutputInterface* com_velnor_kdt_HL40VideoOutputDevice::getAudioOutputInterfacePointer() const
{
    return m_driver->getBoardInterfaces().audioOutputController;
}

AudioReadDMAInterface* com_velnor_kdt_HL40VideoOutputDevice::getAudioReadDMAInterfacePointer() const
{
    return m_driver->getBoardInterfaces().audioReadDMA;
}

GPIOAccessInterface* com_velnor_kdt_HL40VideoOutputDevice::getGPIOInterface() const
{
    return m_driver->getBoardInterfaces().gpio;
}
