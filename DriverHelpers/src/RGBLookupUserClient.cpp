// User client of the RGB-lookup service: ten fixed-size selectors forwarded to the nub.
#include <DriverHelpers/RGBLookupUserClient.h>

#include <Kernel/SelectorTable.h>

#include <string.h>

#include <DriverHelpers/UserClientSupport.h>

// Turns selector calls from a user task into calls on the nub. externalMethod() passes the
// dispatch table to the shared router, and the static handlers recover the client from their
// target and call through the m_provider that start() stored. The handlers check neither argument
// counts nor sizes, so they depend on the limits declared in the table being enforced before they
// run. The client also remembers whether it switched calibration on, which stop() needs in order
// to switch it off again.
OSDefineMetaClassAndStructors(com_velnor_kdt_RGBLookupUserClient, IOUserClient)

namespace {

// Serves as output size for the three table getters and as input size for the three setters, so a
// change to the structure changes what user programs must pass.
constexpr uint32_t kTableSize = sizeof(RGBLookupUserClientTable);

// The downcast is unchecked: it holds only while the target is the client itself, which is why
// externalMethod() supplies this.
com_velnor_kdt_RGBLookupUserClient* clientOf(OSObject* target)
{
    return static_cast<com_velnor_kdt_RGBLookupUserClient*>(target);
}

}  // namespace

// After the function come the scalar input count, structure input size, scalar output count and
// structure output size. For example, 4, 0, 0, 0 for procamp means four scalars in and nothing
// out. A handler that reads another scalar or a larger structure needs its entry changed with it.
const std::array<IOExternalMethodDispatch, kRGBLookupNumberOfMethods>
    com_velnor_kdt_RGBLookupUserClient::g_externalMethodDispatchArray =
        Kernel::selectorTable<IOExternalMethodDispatch>({
            {kRGBLookupValidateUserSettings, {&com_velnor_kdt_RGBLookupUserClient::ValidateUserSettings, 0, 0, 2, 0}},
            {kRGBLookupSetIsCalibrating, {&com_velnor_kdt_RGBLookupUserClient::SetIsCalibrating, 1, 0, 0, 0}},
            {kRGBLookupSetProcamp, {&com_velnor_kdt_RGBLookupUserClient::SetProcampDispatch, 4, 0, 0, 0}},
            {kRGBLookupGetRedLookupTable,
             {&com_velnor_kdt_RGBLookupUserClient::GetRedLookupTableDispatch, 0, 0, 0, kTableSize}},
            {kRGBLookupSetRedLookupTable,
             {&com_velnor_kdt_RGBLookupUserClient::SetRedLookupTableDispatch, 0, kTableSize, 0, 0}},
            {kRGBLookupGetGreenLookupTable,
             {&com_velnor_kdt_RGBLookupUserClient::GetGreenLookupTableDispatch, 0, 0, 0, kTableSize}},
            {kRGBLookupSetGreenLookupTable,
             {&com_velnor_kdt_RGBLookupUserClient::SetGreenLookupTableDispatch, 0, kTableSize, 0, 0}},
            {kRGBLookupGetBlueLookupTable,
             {&com_velnor_kdt_RGBLookupUserClient::GetBlueLookupTableDispatch, 0, 0, 0, kTableSize}},
            {kRGBLookupSetBlueLookupTable,
             {&com_velnor_kdt_RGBLookupUserClient::SetBlueLookupTableDispatch, 0, kTableSize, 0, 0}},
            {kRGBLookupSetYCbCrToRGBCoefficients,
             {&com_velnor_kdt_RGBLookupUserClient::SetYCbCrToRGBCoefficients, 0,
              sizeof(RGBLookupUserClientYCbCrToRGBCoefficientsForAD9889B), 0, 0}},
        });

// The fields are set before the superclass call, so they hold defined values even if it fails. The
// task is stored without taking a reference.
bool com_velnor_kdt_RGBLookupUserClient::initWithTask(task_t owningTask, void* securityID, UInt32 type,
                                                      OSDictionary* properties)
{
    m_task = owningTask;
    m_isCalibrating = false;
    return IOUserClient::initWithTask(owningTask, securityID, type, properties);
}

bool com_velnor_kdt_RGBLookupUserClient::start(IOService* provider)
{
    if (!IOUserClient::start(provider)) {
        return false;
    }
    // A null result fails the start, so a client that started has a provider until stop() clears
    // it.
    m_provider = com_velnor_kdt_DriverHelpers::ExpectedProvider<com_velnor_kdt_RGBLookupDevice>(this, provider);
    return m_provider != nullptr;
}

// A calibration program that exits or crashes never leaves the board calibrating; a client that never set the
// flag leaves another program's calibration alone.
void com_velnor_kdt_RGBLookupUserClient::stop(IOService* provider)
{
    // Must run before m_provider is cleared, as the call goes through it. The provider is null
    // here if start() failed early. The result of the call is ignored, so teardown goes on even
    // when the nub is not ready.
    if (m_provider && m_isCalibrating) {
        m_provider->setIsCalibrating(0);
        m_isCalibrating = false;
    }
    m_provider = nullptr;
    IOUserClient::stop(provider);
}

IOReturn com_velnor_kdt_RGBLookupUserClient::clientClose()
{
    return com_velnor_kdt_DriverHelpers::CloseUserClient(this);
}

IOReturn com_velnor_kdt_RGBLookupUserClient::externalMethod(uint32_t selector, IOExternalMethodArguments* arguments,
                                                            IOExternalMethodDispatch* dispatch, OSObject* target,
                                                            void* reference)
{
    // Readiness is evaluated afresh on each call and turns false once stop() has cleared
    // m_provider. The handlers dereference that pointer without a test of their own, so they rely
    // on the router refusing calls when this is false.
    return com_velnor_kdt_DriverHelpers::RouteExternalMethod(this, g_externalMethodDispatchArray, m_provider != nullptr,
                                                             this, selector, arguments, dispatch, target, reference);
}

IOReturn com_velnor_kdt_RGBLookupUserClient::ValidateUserSettings(OSObject* target, void* reference,
                                                                  IOExternalMethodArguments* arguments)
{
    // The nub leaves these untouched when it is not ready. Starting from zero means both output
    // scalars are defined even then, as they are copied out whatever the result.
    uint64_t forceHdmiOutputRgb = 0;
    uint64_t rgbLookupEnabled = 0;
    const IOReturn result = clientOf(target)->m_provider->validateUserSettings(&forceHdmiOutputRgb, &rgbLookupEnabled);
    arguments->scalarOutput[0] = forceHdmiOutputRgb;
    arguments->scalarOutput[1] = rgbLookupEnabled;
    return result;
}

IOReturn com_velnor_kdt_RGBLookupUserClient::SetIsCalibrating(OSObject* target, void* reference,
                                                              IOExternalMethodArguments* arguments)
{
    com_velnor_kdt_RGBLookupUserClient* client = clientOf(target);
    const IOReturn result = client->m_provider->setIsCalibrating(arguments->scalarInput[0]);
    // The flag changes only when the call reached the controller. An input of 5 is forwarded as 5
    // and sets the flag; a later 0 clears it. If that 0 fails, the flag stays set and stop() tries
    // again.
    if (result == kIOReturnSuccess) {
        client->m_isCalibrating = arguments->scalarInput[0] != 0;
    }
    return result;
}

IOReturn com_velnor_kdt_RGBLookupUserClient::SetProcampDispatch(OSObject* target, void* reference,
                                                                IOExternalMethodArguments* arguments)
{
    // Each scalar keeps its low 32 bits, read as a signed number. Both 0xFFFFFFF6 and
    // 0xFFFFFFFFFFFFFFF6 give -10, so it does not matter whether the caller sign-extended a
    // negative value to 64 bits.
    const uint64_t* scalars = arguments->scalarInput;
    return clientOf(target)->m_provider->setProcamp(
        static_cast<int>(static_cast<uint32_t>(scalars[0])), static_cast<int>(static_cast<uint32_t>(scalars[1])),
        static_cast<int>(static_cast<uint32_t>(scalars[2])), static_cast<int>(static_cast<uint32_t>(scalars[3])));
}

// Shared body of the three getters; the member pointer selects the colour channel.
IOReturn com_velnor_kdt_RGBLookupUserClient::getTable(OSObject* target, IOExternalMethodArguments* arguments,
                                                      GetTable operation)
{
    auto* table = static_cast<RGBLookupUserClientTable*>(arguments->structureOutput);
    // Zeroed before the call because a nub that is not ready writes nothing, and the buffer would
    // otherwise keep its earlier contents. The write fits only because the table entry declares
    // kTableSize as the output size.
    memset(table, 0, sizeof(*table));
    return (clientOf(target)->m_provider->*operation)(table);
}

// The input is read in place rather than copied here, so the buffer must last until the nub's call
// returns and must hold a whole table, as the kTableSize entry demands.
IOReturn com_velnor_kdt_RGBLookupUserClient::setTable(OSObject* target, IOExternalMethodArguments* arguments,
                                                      SetTable operation)
{
    return (clientOf(target)->m_provider->*operation)(
        static_cast<const RGBLookupUserClientTable*>(arguments->structureInput));
}

// A dispatch entry has no field for a member pointer, so each channel and direction has a small
// handler of its own that names the operation.
IOReturn com_velnor_kdt_RGBLookupUserClient::GetRedLookupTableDispatch(OSObject* target, void* reference,
                                                                       IOExternalMethodArguments* arguments)
{
    return getTable(target, arguments, &com_velnor_kdt_RGBLookupDevice::getRedLookupTable);
}

IOReturn com_velnor_kdt_RGBLookupUserClient::SetRedLookupTableDispatch(OSObject* target, void* reference,
                                                                       IOExternalMethodArguments* arguments)
{
    return setTable(target, arguments, &com_velnor_kdt_RGBLookupDevice::setRedLookupTable);
}

IOReturn com_velnor_kdt_RGBLookupUserClient::GetGreenLookupTableDispatch(OSObject* target, void* reference,
                                                                         IOExternalMethodArguments* arguments)
{
    return getTable(target, arguments, &com_velnor_kdt_RGBLookupDevice::getGreenLookupTable);
}

IOReturn com_velnor_kdt_RGBLookupUserClient::SetGreenLookupTableDispatch(OSObject* target, void* reference,
                                                                         IOExternalMethodArguments* arguments)
{
    return setTable(target, arguments, &com_velnor_kdt_RGBLookupDevice::setGreenLookupTable);
}

IOReturn com_velnor_kdt_RGBLookupUserClient::GetBlueLookupTableDispatch(OSObject* target, void* reference,
                                                                        IOExternalMethodArguments* arguments)
{
    return getTable(target, arguments, &com_velnor_kdt_RGBLookupDevice::getBlueLookupTable);
}

IOReturn com_velnor_kdt_RGBLookupUserClient::SetBlueLookupTableDispatch(OSObject* target, void* reference,
                                                                        IOExternalMethodArguments* arguments)
{
    return setTable(target, arguments, &com_velnor_kdt_RGBLookupDevice::setBlueLookupTable);
}

// Both matrices arrive in one record of fixed size, so a caller that wants to change one must send
// the other too.
IOReturn com_velnor_kdt_RGBLookupUserClient::SetYCbCrToRGBCoefficients(OSObject* target, void* reference,
                                                                       IOExternalMethodArguments* arguments)
{
    return clientOf(target)->m_provider->setYCbCrToRGBCoefficients(
        static_cast<const RGBLookupUserClientYCbCrToRGBCoefficientsForAD9889B*>(arguments->structureInput));
}
