// User client of the hardware-information service: the 44-byte hardware record and the genlock state.
#include "HardwareInformationUserClient.h"

#include <Kernel/SelectorTable.h>

#include "HL40HardwareInformationDevice.h"

using com_velnor_kdt_Quarnheim::HardwareInformationStruct;

// Two queries reach this client through a table indexed by selector. takeProvider first picks the
// controllers out of the provider nub, and the handlers then use those stored pointers. The table
// fixes the output shape of each query, one structure or one scalar, and the handlers fill just
// that.
OSDefineMetaClassAndStructors(com_velnor_kdt_HardwareInformationUserClient, com_velnor_kdt_BoardUserClient)

const std::array<com_velnor_kdt_BoardUserClient::MethodDispatch,
                 com_velnor_kdt_HardwareInformationUserClient::kNumberOfMethods>
    com_velnor_kdt_HardwareInformationUserClient::g_externalMethodDispatchArray =
        Kernel::selectorTable<com_velnor_kdt_BoardUserClient::MethodDispatch>({
            {com_velnor_kdt_HardwareInformationUserClient::kGetInformation,
             {{&dispatchGated, 0, 0, 0, sizeof(HardwareInformationStruct)},
              static_cast<Handler>(&com_velnor_kdt_HardwareInformationUserClient::getInformation)}},
            {com_velnor_kdt_HardwareInformationUserClient::kGetGenlockStatus,
             {{&dispatchGated, 0, 0, 1, 0},
              static_cast<Handler>(&com_velnor_kdt_HardwareInformationUserClient::getGenlockStatus)}},
        });

const com_velnor_kdt_BoardUserClient::MethodDispatch* com_velnor_kdt_HardwareInformationUserClient::getMethodTable(
    uint32_t* count) const
{
    *count = uint32_t(g_externalMethodDispatchArray.size());
    // The array is static, so the pointer outlives the call; count comes from the same array and
    // is 2.
    return g_externalMethodDispatchArray.data();
}

bool com_velnor_kdt_HardwareInformationUserClient::takeProvider(IOService* provider)
{
    // The cast gives null for a provider of another class, which leaves both pointers null and
    // makes the result false.
    auto* device = OSDynamicCast(com_velnor_kdt_HL40HardwareInformationDevice, provider);
    m_hwInfoController = device ? device->getHwInfoController() : nullptr;
    m_genlock = device ? device->getGenlockController() : nullptr;
    // Only the hardware information is required, because getInformation uses its pointer
    // unchecked; a missing genlock is accepted.
    return m_hwInfoController != nullptr;
}

IOReturn com_velnor_kdt_HardwareInformationUserClient::getInformation(IOExternalMethodArguments* arguments)
{
    m_hwInfoController->getInformation(static_cast<HardwareInformationStruct*>(arguments->structureOutput));
    return kIOReturnSuccess;
}

// Without a genlock (safe mode) the state reads 0.
IOReturn com_velnor_kdt_HardwareInformationUserClient::getGenlockStatus(IOExternalMethodArguments* arguments)
{
    arguments->scalarOutput[0] = m_genlock ? m_genlock->getGenlockStatus() : 0;
    return kIOReturnSuccess;
}
