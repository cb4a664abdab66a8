// User client of the register-access service: administrators only, batches of raw register accesses.
#pragma once

#include <IOKit/IOUserClient.h>

#include <DriverHelpers/RegisterAccessDevice.h>

#include <array>

// Carries raw register accesses from a user process to the register-access nub. A call enters
// through externalMethod with a selector, which picks a row of the static dispatch table, and that
// row's static handler gets its client back through the target argument.
class com_velnor_kdt_RegisterAccessUserClient : public IOUserClient {
    OSDeclareDefaultStructors(com_velnor_kdt_RegisterAccessUserClient)

public:
    // These values are the numbers callers pass, so kRead is 2 and kNumberOfMethods, 4, sizes the
    // table. A selector inserted before an existing one renumbers that one and those after it.
    enum Selector : uint32_t { kGetNumberOfComponent, kGetComponentInfo, kRead, kWrite, kNumberOfMethods };

    bool initWithTask(task_t owningTask, void* securityID, UInt32 type, OSDictionary* properties) override;
    bool start(IOService* provider) override;
    void stop(IOService* provider) override;
    IOReturn clientClose() override;
    IOReturn externalMethod(uint32_t selector, IOExternalMethodArguments* arguments,
                            IOExternalMethodDispatch* dispatch, OSObject* target, void* reference) override;

private:
    static IOReturn getNumberOfComponentDispatch(OSObject* target, void* reference,
                                                 IOExternalMethodArguments* arguments);
    static IOReturn getComponentInfoDispatch(OSObject* target, void* reference, IOExternalMethodArguments* arguments);
    static IOReturn readDispatch(OSObject* target, void* reference, IOExternalMethodArguments* arguments);
    static IOReturn writeDispatch(OSObject* target, void* reference, IOExternalMethodArguments* arguments);

    static const std::array<IOExternalMethodDispatch, kNumberOfMethods> g_externalMethodDispatchArray;

    task_t m_task;
    com_velnor_kdt_RegisterAccessDevice* m_provider;
};
