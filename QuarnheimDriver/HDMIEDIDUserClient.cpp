// User client of the HDMI EDID service: the monitor's 256-byte EDID as the HDMI output path last read it.
#include "HDMIEDIDUserClient.h"

#include <Kernel/SelectorTable.h>

#include "HL40HDMIOutputDevice.h"

using com_velnor_kdt_Quarnheim::HDMIOutput;

// Hands a client process the cached EDID and a validity flag through one external method that
// takes no input. The provider must be accepted by takeProvider first, because getEDID uses the
// stored output path without checking it.
OSDefineMetaClassAndStructors(com_velnor_kdt_HDMIEDIDUserClient, com_velnor_kdt_BoardUserClient)

const std::array<com_velnor_kdt_BoardUserClient::MethodDispatch, com_velnor_kdt_HDMIEDIDUserClient::kNumberOfMethods>
    com_velnor_kdt_HDMIEDIDUserClient::g_externalMethodDispatchArray =
        Kernel::selectorTable<com_velnor_kdt_BoardUserClient::MethodDispatch>({
            {com_velnor_kdt_HDMIEDIDUserClient::kGetEDID,
             {{&dispatchGated, 0, 0, 1, HDMIOutput::kEdidSize},
              static_cast<Handler>(&com_velnor_kdt_HDMIEDIDUserClient::getEDID)}},
        });

const com_velnor_kdt_BoardUserClient::MethodDispatch* com_velnor_kdt_HDMIEDIDUserClient::getMethodTable(
    uint32_t* count) const
{
    *count = uint32_t(g_externalMethodDispatchArray.size());
    return g_externalMethodDispatchArray.data();
}

// A provider of another class, or one without an output path, is refused here, which keeps
// m_hdmiOutput non-null for getEDID.
bool com_velnor_kdt_HDMIEDIDUserClient::takeProvider(IOService* provider)
{
    auto* device = OSDynamicCast(com_velnor_kdt_HL40HDMIOutputDevice, provider);
    m_hdmiOutput = device ? device->getHDMIOutputController() : nullptr;
    return m_hdmiOutput != nullptr;
}

IOReturn com_velnor_kdt_HDMIEDIDUserClient::getEDID(IOExternalMethodArguments* arguments)
{
    bool valid = false;
    // Copies kEdidSize bytes without looking at the buffer's length, so the structure size in the
    // dispatch table must stay equal to it.
    m_hdmiOutput->getEDID(static_cast<uint8_t*>(arguments->structureOutput), &valid);
    arguments->scalarOutput[0] = valid ? 1 : 0;
    return kIOReturnSuccess;
}
