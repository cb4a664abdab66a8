// User client of the WYSIWYG service.
#include <DriverHelpers/WYSIWYGUserClient.h>

#include <Kernel/SelectorTable.h>

#include <string.h>

#include <DriverHelpers/UserClientSupport.h>

// Lets a task fetch one WYSIWYGInfo record from a com_velnor_kdt_WYSIWYGDevice. externalMethod
// sends the single selector through RouteExternalMethod to a static function whose target is
// m_provider. That pointer is valid between a successful start and stop.
OSDefineMetaClassAndStructors(com_velnor_kdt_WYSIWYGUserClient, IOUserClient)

const std::array<IOExternalMethodDispatch, com_velnor_kdt_WYSIWYGUserClient::kNumberOfMethods>
    com_velnor_kdt_WYSIWYGUserClient::g_externalMethodDispatchArray =
    Kernel::selectorTable<IOExternalMethodDispatch>({
        {com_velnor_kdt_WYSIWYGUserClient::kGetWYSIWYGInfo,
         {&com_velnor_kdt_WYSIWYGUserClient::getWYSIWYGInfoDispatch, 0, 0, 0, sizeof(WYSIWYGInfo)}},
    });

// No privilege is asked for here, unlike in the register-access client, so tasks without
// administrator rights can open this one.
bool com_velnor_kdt_WYSIWYGUserClient::initWithTask(task_t owningTask, void* securityID, UInt32 type,
                                                    OSDictionary* properties)
{
    m_task = owningTask;
    return IOUserClient::initWithTask(owningTask, securityID, type, properties);
}

bool com_velnor_kdt_WYSIWYGUserClient::start(IOService* provider)
{
    if (!IOUserClient::start(provider)) {
        return false;
    }
    // A provider that does not yield the expected class leaves m_provider null and fails the
    // start; the cast in getWYSIWYGInfoDispatch depends on that.
    m_provider = com_velnor_kdt_DriverHelpers::ExpectedProvider<com_velnor_kdt_WYSIWYGDevice>(this, provider);
    return m_provider != nullptr;
}

void com_velnor_kdt_WYSIWYGUserClient::stop(IOService* provider)
{
    // With the pointer cleared before the base stop, a later call to the selector gets
    // kIOReturnNotAttached.
    m_provider = nullptr;
    IOUserClient::stop(provider);
}

IOReturn com_velnor_kdt_WYSIWYGUserClient::clientClose()
{
    return com_velnor_kdt_DriverHelpers::CloseUserClient(this);
}

IOReturn com_velnor_kdt_WYSIWYGUserClient::externalMethod(uint32_t selector, IOExternalMethodArguments* arguments,
                                                          IOExternalMethodDispatch* dispatch, OSObject* target,
                                                          void* reference)
{
    return com_velnor_kdt_DriverHelpers::RouteExternalMethod(this, g_externalMethodDispatchArray, m_provider != nullptr,
                                                             m_provider, selector, arguments, dispatch, target,
                                                             reference);
}

// The record is zeroed first: a provider without a stored record sets only the format.
IOReturn com_velnor_kdt_WYSIWYGUserClient::getWYSIWYGInfoDispatch(OSObject* target, void* reference,
                                                                  IOExternalMethodArguments* arguments)
{
    // IOUserClient compares the caller's output size with the table entry before this runs, so the
    // structure is exactly one WYSIWYGInfo long.
    auto* info = static_cast<WYSIWYGInfo*>(arguments->structureOutput);
    memset(info, 0, sizeof(*info));
    static_cast<com_velnor_kdt_WYSIWYGDevice*>(target)->getWYSIWYGInfo(info);
    return kIOReturnSuccess;
}
