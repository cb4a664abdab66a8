// User client of the WYSIWYG service: one selector that returns the 4-byte WYSIWYGInfo.
#pragma once

#include <IOKit/IOUserClient.h>

#include <DriverHelpers/WYSIWYGDevice.h>

#include <array>

// Gives a user process read access to the desktop-preview settings. externalMethod receives the
// selector, the static table supplies the handler for it, and the handler finds its client in
// target, as a static function has no this.
class com_velnor_kdt_WYSIWYGUserClient : public IOUserClient {
    OSDeclareDefaultStructors(com_velnor_kdt_WYSIWYGUserClient)

public:
    // kGetWYSIWYGInfo is 0, so kNumberOfMethods is 1 and the table has one row.
    enum Selector : uint32_t { kGetWYSIWYGInfo, kNumberOfMethods };

    bool initWithTask(task_t owningTask, void* securityID, UInt32 type, OSDictionary* properties) override;
    bool start(IOService* provider) override;
    void stop(IOService* provider) override;
    IOReturn clientClose() override;
    IOReturn externalMethod(uint32_t selector, IOExternalMethodArguments* arguments,
                            IOExternalMethodDispatch* dispatch, OSObject* target, void* reference) override;

private:
    static IOReturn getWYSIWYGInfoDispatch(OSObject* target, void* reference, IOExternalMethodArguments* arguments);

    static const std::array<IOExternalMethodDispatch, kNumberOfMethods> g_externalMethodDispatchArray;

    task_t m_task;
    com_velnor_kdt_WYSIWYGDevice* m_provider;
};
