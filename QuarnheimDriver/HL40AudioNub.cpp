// The audio nub of the board driver: the interfaces the audio driver captures and plays through.
#include "HL40AudioNub.h"

#include "BoardNub.h"
#include "HL40Driver.h"

using namespace com_velnor_kdt_DriverHelpers;

// Publishes the board's audio-related interfaces to the audio driver by forwarding each getter to
// the board driver. Startup fills in the driver pointer before the service is registered, and the
// getters rely on that order because they use the pointer unchecked.
OSDefineMetaClassAndStructors(com_velnor_kdt_HL40AudioNub, com_velnor_kdt_AudioNub)

bool com_velnor_kdt_HL40AudioNub::init(OSDictionary* dictionary)
{
    // Cleared before the base class runs, so the pointer has a known value even if its init fails.
    m_driver = nullptr;
    return com_velnor_kdt_AudioNub::init(dictionary);
}

bool com_velnor_kdt_HL40AudioNub::start(IOService* provider)
{
    // On failure the nub returns unregistered, so no client can match it.
    if (!com_velnor_kdt_Quarnheim::startBoardNub(this, provider, &m_driver)) {
        return false;
    }
    // Comes last, since registering lets clients match and call the getters at once.
    registerService();
    return true;
}

// Valid only after a successful start. The set of interfaces is fetched from the driver on each
// call, so nothing is cached here.
AudioInputInterface* com_velnor_kdt_HL40AudioNub::getAudioInputInterfacePointer() const
{
    return m_driver->getBoardInterfaces().audioInputController;
}

AudioOutputInterface* com_velnor_kdt_HL40AudioNub::getAudioOutputInterfacePointer() const
{
    return m_driver->getBoardInterfaces().audioOutputController;
}

AudioWriteDMAInterface* com_velnor_kdt_HL40AudioNub::getAudioWriteDMAInterfacePointer() const
{
    return m_driver->getBoardInterfaces().audioWriteDMA;
}

AudioReadDMAInterface* com_velnor_kdt_HL40AudioNub::getAudioReadDMAInterfacePointer() const
{
    return m_driver->getBoardInterfaces().audioReadDMA;
}

MemoryManagerInterface* com_velnor_kdt_HL40AudioNub::getMemoryManagerInterfacePointer() const
{
    return m_driver->getBoardInterfaces().memoryManager;
}

GeneralPurposeDMAInterface* com_velnor_kdt_HL40AudioNub::getGeneralPurposeDMAInterface() const
{
    return m_driver->getBoardInterfaces().generalPurposeDMA;
}

VideoOutputControllerInterface* com_velnor_kdt_HL40AudioNub::getVideoOutputControllerInterface() const
{
    return m_driver->getBoardInterfaces().videoOutputController;
}

VideoInputControllerInterface* com_velnor_kdt_HL40AudioNub::getVideoInputControllerInterface() const
{
    return m_driver->getBoardInterfaces().videoInputController;
}

ClockInterface* com_velnor_kdt_HL40AudioNub::getClockInterface() const
{
    return m_driver->getBoardInterfaces().clock;
}

GPIOAccessInterface* com_velnor_kdt_HL40AudioNub::getGPIOInterface() const
{
    return m_driver->getBoardInterfaces().gpio;
}

// Returns the audio lock of the board; the codec nub hands out the video one, so the two must not
// be swapped.
ExclusiveAccessInterface* com_velnor_kdt_HL40AudioNub::getExclusiveAccessInterface() const
{
    return m_driver->getBoardInterfaces().audioExclusiveAccess;
}
