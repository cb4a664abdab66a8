// User client of the RGB-lookup service, used by the calibration program and the settings agent.
#pragma once

#include <array>
#include <atomic>

#include <IOKit/IOUserClient.h>

#include <DriverHelpers/RGBLookupDevice.h>

// Carries calls from a user process to the RGB-lookup device, which runs each operation on the
// board's work loop. A selector passed to externalMethod picks a row of the static dispatch table,
// and a static handler then works on the client given as its target. The client has no gate of its
// own, so calls from several threads meet first in the device's gate. The calibrating flag is the
// state kept here between calls.
class com_velnor_kdt_RGBLookupUserClient : public IOUserClient {
    OSDeclareDefaultStructors(com_velnor_kdt_RGBLookupUserClient)

public:
    // IOKit calls this before start, so the task is known here but the provider is not yet.
    bool initWithTask(task_t owningTask, void* securityID, UInt32 type, OSDictionary* properties) override;
    bool start(IOService* provider) override;
    void stop(IOService* provider) override;
    // IOKit also calls this when the owning process exits without closing its connection, so a
    // calibration cut short by a crash passes through here too.
    IOReturn clientClose() override;
    IOReturn externalMethod(uint32_t selector, IOExternalMethodArguments* arguments,
                            IOExternalMethodDispatch* dispatch, OSObject* target, void* reference) override;

private:
    using GetTable = IOReturn (com_velnor_kdt_RGBLookupDevice::*)(RGBLookupUserClientTable*);
    using SetTable = IOReturn (com_velnor_kdt_RGBLookupDevice::*)(const RGBLookupUserClientTable*);

    // Handlers are static because a dispatch row holds a plain function pointer; the client
    // instance arrives as target.
    static IOReturn ValidateUserSettings(OSObject* target, void* reference, IOExternalMethodArguments* arguments);
    static IOReturn SetIsCalibrating(OSObject* target, void* reference, IOExternalMethodArguments* arguments);
    static IOReturn SetProcampDispatch(OSObject* target, void* reference, IOExternalMethodArguments* arguments);
    static IOReturn GetRedLookupTableDispatch(OSObject* target, void* reference, IOExternalMethodArguments* arguments);
    static IOReturn SetRedLookupTableDispatch(OSObject* target, void* reference, IOExternalMethodArguments* arguments);
    static IOReturn GetGreenLookupTableDispatch(OSObject* target, void* reference,
                                               IOExternalMethodArguments* arguments);
    static IOReturn SetGreenLookupTableDispatch(OSObject* target, void* reference,
                                               IOExternalMethodArguments* arguments);
    static IOReturn GetBlueLookupTableDispatch(OSObject* target, void* reference, IOExternalMethodArguments* arguments);
    static IOReturn SetBlueLookupTableDispatch(OSObject* target, void* reference, IOExternalMethodArguments* arguments);
    // Takes a coefficient structure rather than a table, so it does not fit the SetTable pointer
    // type that setTable accepts.
    static IOReturn SetYCbCrToRGBCoefficients(OSObject* target, void* reference, IOExternalMethodArguments* arguments);

    // The colour is chosen by the device method passed as operation, so red, green and blue share
    // one path.
    static IOReturn getTable(OSObject* target, IOExternalMethodArguments* arguments, GetTable operation);
    static IOReturn setTable(OSObject* target, IOExternalMethodArguments* arguments, SetTable operation);

    // Indexed by selector, so row order must match the selector values; an initializer with too
    // few rows still compiles and leaves zeroed rows at the end.
    static const std::array<IOExternalMethodDispatch, kRGBLookupNumberOfMethods> g_externalMethodDispatchArray;

    task_t m_task;
    com_velnor_kdt_RGBLookupDevice* m_provider;
    // Set while this client has the board in the calibrating state, so that closing it clears only its own.
    std::atomic<bool> m_isCalibrating;  // set by calls that may run on several threads at once
};
