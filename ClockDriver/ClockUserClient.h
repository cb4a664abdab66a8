// User client of the clock driver: the board time and its units per second.
#pragma once

#include <IOKit/IOUserClient.h>

#include "ClockDriver.h"

#include <array>

// Gives a user program a connection for reading the board clock. The selectors index a static
// dispatch table whose handlers are static too, so they find their connection through the target
// argument. The provider and clock pointers are borrowed and hold from start to stop.
class com_velnor_kdt_ClockUserClient : public IOUserClient {
    OSDeclareDefaultStructors(com_velnor_kdt_ClockUserClient)

public:
    // Programs pass these numbers, so existing values must stay. kNumberOfMethods also sizes the
    // table and must grow with each added selector.
    enum Selector : uint32_t { kGetClockValue = 0, kGetClockScale = 1, kNumberOfMethods = 2 };

    bool start(IOService* provider) override;
    void stop(IOService* provider) override;
    IOReturn externalMethod(uint32_t selector, IOExternalMethodArguments* arguments,
                            IOExternalMethodDispatch* dispatch, OSObject* target, void* reference) override;
    bool initWithTask(task_t owningTask, void* securityID, UInt32 type, OSDictionary* properties) override;
    IOReturn clientClose() override;

private:
    static IOReturn getClockValueDispatch(OSObject* target, void* reference, IOExternalMethodArguments* arguments);
    static IOReturn getClockScaleDispatch(OSObject* target, void* reference, IOExternalMethodArguments* arguments);

    static const std::array<IOExternalMethodDispatch, kNumberOfMethods> g_externalMethodDispatchArray;

    task_t m_task;
    com_velnor_kdt_ClockDriver* m_provider;
    com_velnor_kdt_DriverHelpers::ClockInterface* m_clock;
};
