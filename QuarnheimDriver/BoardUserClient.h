// The life the board's own user clients share: a command gate on the board's work loop, every selector of the
// client's table run inside it, close by termination.
#pragma once

#include <IOKit/IOCommandGate.h>
#include <IOKit/IOUserClient.h>
#include <IOKit/IOWorkLoop.h>

class com_velnor_kdt_BoardUserClient : public IOUserClient {
    OSDeclareAbstractStructors(com_velnor_kdt_BoardUserClient)

public:
    bool initWithTask(task_t owningTask, void* securityID, UInt32 type, OSDictionary* properties) override;
    bool start(IOService* provider) override;
    void stop(IOService* provider) override;
    IOReturn clientClose() override;
    // Selectors in the client's table go through it; the platform checks the counts before a handler runs.
    IOReturn externalMethod(uint32_t selector, IOExternalMethodArguments* arguments,
                            IOExternalMethodDispatch* dispatch = nullptr, OSObject* target = nullptr,
                            void* reference = nullptr) override;

protected:
    using Handler = IOReturn (com_velnor_kdt_BoardUserClient::*)(IOExternalMethodArguments* arguments);
    struct MethodDispatch {
        IOExternalMethodDispatch dispatch;
        Handler handler;
    };

    // The dispatch function of every row: runs the row's handler inside the command gate.
    static IOReturn dispatchGated(OSObject* target, void* reference, IOExternalMethodArguments* arguments);

    virtual const MethodDispatch* getMethodTable(uint32_t* count) const = 0;
    // Keeps the provider and caches its objects; false when it is not the device the client serves.
    virtual bool takeProvider(IOService* provider) = 0;

    task_t m_task;

private:
    void cleanUp();

    IOWorkLoop* m_workLoop;
    IOCommandGate* m_commandGate;
};
