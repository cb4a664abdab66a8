// The user-settings nub of the board driver, on which user space opens the user-settings client.
#include "HL40UserSettingsDevice.h"

#include <DriverHelpers/UserClientSupport.h>

#include "BoardNub.h"
#include "HL40Driver.h"
#include "UserSettingsUserClient.h"

using namespace com_velnor_kdt_Quarnheim;

// A nub that passes the board driver's controllers to the settings client. start obtains the
// driver pointer and then registers the service, newUserClient builds a client on top of this nub,
// and the accessors fetch each controller from the driver at the time of the call. The single
// piece of state is m_driver; while it is null, the accessors answer null instead of dereferencing
// it.
OSDefineMetaClassAndStructors(com_velnor_kdt_HL40UserSettingsDevice, IOService)

bool com_velnor_kdt_HL40UserSettingsDevice::init(OSDictionary* dictionary)
{
    m_driver = nullptr;
    return IOService::init(dictionary);
}

bool com_velnor_kdt_HL40UserSettingsDevice::start(IOService* provider)
{
    // Hands over the address of m_driver to be filled in; on failure the nub stays unregistered.
    if (!startBoardNub(this, provider, &m_driver,
                       "com_velnor_kdt_HL40UserSettingsDevice::start cannot start provider\n")) {
        return false;
    }
    // Registering makes the nub visible to matching, so it comes last, once the accessors have a
    // driver to ask.
    registerService();
    return true;
}

IOReturn com_velnor_kdt_HL40UserSettingsDevice::newUserClient(task_t owningTask, void* securityID, UInt32 type,
                                                              OSDictionary* properties, IOUserClient** handler)
{
    static const com_velnor_kdt_DriverHelpers::UserClientCreationLines lines = {
        "com_velnor_kdt_UserSettingsDevice::newUserClient: Failed allocation\n",
        "com_velnor_kdt_UserSettingsDevice::newUserClient: Failed iniWithTask\n",
        "com_velnor_kdt_UserSettingsDevice::newUserClient: Failed ATTACH\n",
        "com_velnor_kdt_UserSettingsDevice::newUserClient: Failed START\n",
        nullptr,
    };
    // OSTypeAlloc only allocates: the client arrives here uninitialised, or null when the
    // allocation fails, and the first of the lines covers that case.
    return com_velnor_kdt_DriverHelpers::OpenUserClient(this, OSTypeAlloc(com_velnor_kdt_UserSettingsUserClient),
                                                        owningTask, securityID, type, properties, handler, lines);
}

Genlock* com_velnor_kdt_HL40UserSettingsDevice::getGenlockController()
{
    return m_driver ? m_driver->getGenlock() : nullptr;
}

VideoInputController* com_velnor_kdt_HL40UserSettingsDevice::getVideoInputController()
{
    return m_driver ? m_driver->getVideoInputController() : nullptr;
}

VideoOutputController* com_velnor_kdt_HL40UserSettingsDevice::getVideoOutputController()
{
    return m_driver ? m_driver->getVideoOutputController() : nullptr;
}

AudioInputController* com_velnor_kdt_HL40UserSettingsDevice::getAudioInputController()
{
    return m_driver ? m_driver->getAudioInputController() : nullptr;
}

AudioOutputController* com_velnor_kdt_HL40UserSettingsDevice::getAudioOutputController()
{
    return m_driver ? m_driver->getAudioOutputController() : nullptr;
}

AvcCodecController* com_velnor_kdt_HL40UserSettingsDevice::getAvcCodecController()
{
    // Null has two causes here: no driver yet, or a board without a codec.
    return m_driver ? m_driver->getAvcCodecController() : nullptr;
}

RGBLookupController* com_velnor_kdt_HL40UserSettingsDevice::getRGBLookupController()
{
    return m_driver ? m_driver->getRGBLookupController() : nullptr;
}

WYSIWYGInfo* com_velnor_kdt_HL40UserSettingsDevice::getWYSIWYGInfoStructure()
{
    return m_driver ? m_driver->getWYSIWYGInfo() : nullptr;
}
