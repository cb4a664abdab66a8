// The clock user client: two reads that go straight to the board clock, which is safe from any thread because its
// value is latched whole at each tick.
#include "ClockUserClient.h"

#include <Kernel/SelectorTable.h>

#include <DriverHelpers/UserClientSupport.h>

// Serves two scalar reads from user space, the board time and its scale. start checks the provider
// and copies its clock pointer; each call then enters externalMethod, which hands the selector and
// the dispatch table to the shared router, and the chosen static handler reads the clock through
// the target object. Both table rows take no input and exactly one scalar output. stop drops both
// pointers before the superclass stops.
OSDefineMetaClassAndStructors(com_velnor_kdt_ClockUserClient, IOUserClient)

const std::array<IOExternalMethodDispatch, com_velnor_kdt_ClockUserClient::kNumberOfMethods>
    com_velnor_kdt_ClockUserClient::g_externalMethodDispatchArray = Kernel::selectorTable<IOExternalMethodDispatch>({
        {kGetClockValue, {&com_velnor_kdt_ClockUserClient::getClockValueDispatch, 0, 0, 1, 0}},
        {kGetClockScale, {&com_velnor_kdt_ClockUserClient::getClockScaleDispatch, 0, 0, 1, 0}},
    });

bool com_velnor_kdt_ClockUserClient::initWithTask(task_t owningTask, void* securityID, UInt32 type,
                                                  OSDictionary* properties)
{
    m_task = owningTask;
    return IOUserClient::initWithTask(owningTask, securityID, type, properties);
}

bool com_velnor_kdt_ClockUserClient::start(IOService* provider)
{
    if (!IOUserClient::start(provider))
        return false;
    m_provider = com_velnor_kdt_DriverHelpers::ExpectedProvider<com_velnor_kdt_ClockDriver>(this, provider);
    if (!m_provider)
        return false;
    // Copied once, so handlers reach the clock without going through the driver. A null here does
    // not fail start; it shows up as the false flag that externalMethod passes on.
    m_clock = m_provider->getClockInterface();
    return true;
}

void com_velnor_kdt_ClockUserClient::stop(IOService* provider)
{
    m_clock = nullptr;
    m_provider = nullptr;
    IOUserClient::stop(provider);
}

IOReturn com_velnor_kdt_ClockUserClient::clientClose()
{
    return com_velnor_kdt_DriverHelpers::CloseUserClient(this);
}

IOReturn com_velnor_kdt_ClockUserClient::externalMethod(uint32_t selector, IOExternalMethodArguments* arguments,
                                                        IOExternalMethodDispatch* dispatch, OSObject* target,
                                                        void* reference)
{
    // The flag is worked out afresh on every call, so it turns false once stop has cleared
    // m_clock. The second this is the target that the static handlers cast back.
    return com_velnor_kdt_DriverHelpers::RouteExternalMethod(this, g_externalMethodDispatchArray, m_clock != nullptr,
                                                             this, selector, arguments, dispatch, target, reference);
}

IOReturn com_velnor_kdt_ClockUserClient::getClockValueDispatch(OSObject* target, void*,
                                                               IOExternalMethodArguments* arguments)
{
    // Needs a target of this class and a non-null m_clock, since neither is tested here.
    arguments->scalarOutput[0] = static_cast<com_velnor_kdt_ClockUserClient*>(target)->m_clock->getClockValue();
    return kIOReturnSuccess;
}

IOReturn com_velnor_kdt_ClockUserClient::getClockScaleDispatch(OSObject* target, void*,
                                                               IOExternalMethodArguments* arguments)
{
    // A signed 32-bit scale, widened with its sign.
    auto scale = static_cast<int32_t>(static_cast<com_velnor_kdt_ClockUserClient*>(target)->m_clock->getClockScale());
    // Going through int64_t copies the sign into the upper half: 10000000 stays 10000000, while -1
    // becomes 0xFFFFFFFFFFFFFFFF and not 0x00000000FFFFFFFF.
    arguments->scalarOutput[0] = static_cast<uint64_t>(static_cast<int64_t>(scale));
    return kIOReturnSuccess;
}
