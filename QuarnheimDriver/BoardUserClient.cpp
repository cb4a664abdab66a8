// The life the board's own user clients share: a command gate on the board's work loop, every selector of the
// client's table run inside it, close by termination.
#include "BoardUserClient.h"

#include <IOKit/IOLib.h>

#include <DriverHelpers/CommandGate.h>
#include <DriverHelpers/UserClientSupport.h>

OSDefineMetaClassAndAbstractStructors(com_velnor_kdt_BoardUserClient, IOUserClient)

bool com_velnor_kdt_BoardUserClient::initWithTask(task_t owningTask, void* securityID, UInt32 type,
                                                  OSDictionary* properties)
{
    m_task = owningTask;
    m_workLoop = nullptr;
    m_commandGate = nullptr;
    return IOUserClient::initWithTask(owningTask, securityID, type, properties);
}

bool com_velnor_kdt_BoardUserClient::start(IOService* provider)
{
    // Taken from the metaclass, so the log names the concrete client and not this shared base.
    const char* className = getMetaClass()->getClassName();
    if (!IOUserClient::start(provider)) {
        IOLog("%s::start cannot start provider\n", className);
        return false;
    }
    if (!takeProvider(provider)) {
        IOLog("%s::start: Unexpected provider.\n", className);
        return false;
    }
    m_workLoop = getWorkLoop();
    if (!m_workLoop) {
        IOLog("%s::start: Could not get the default work loop.\n", className);
        return false;
    }
    m_commandGate = com_velnor_kdt_DriverHelpers::addCommandGate(this, m_workLoop);
    if (!m_commandGate) {
        cleanUp();
        return false;
    }
    return true;
}

// The gate is taken off the work loop before its release, and both pointers end up null, so a
// second call does nothing. The work loop came from getWorkLoop without a reference of its own and
// is therefore not released.
void com_velnor_kdt_BoardUserClient::cleanUp()
{
    if (m_commandGate) {
        m_workLoop->removeEventSource(m_commandGate);
        OSSafeReleaseNULL(m_commandGate);
    }
    m_workLoop = nullptr;
}

void com_velnor_kdt_BoardUserClient::stop(IOService* provider)
{
    cleanUp();
    IOUserClient::stop(provider);
}

IOReturn com_velnor_kdt_BoardUserClient::clientClose()
{
    return com_velnor_kdt_DriverHelpers::CloseUserClient(this);
}

IOReturn com_velnor_kdt_BoardUserClient::externalMethod(uint32_t selector, IOExternalMethodArguments* arguments,
                                                        IOExternalMethodDispatch* dispatch, OSObject* target,
                                                        void* reference)
{
    uint32_t count = 0;
    const MethodDispatch* table = getMethodTable(&count);
    if (selector < count) {
        dispatch = const_cast<IOExternalMethodDispatch*>(&table[selector].dispatch);
        // The row itself travels as the reference, which is how dispatchGated finds the handler. A
        // selector at or past the count goes to the base class with the caller's arguments
        // unchanged.
        reference = const_cast<MethodDispatch*>(&table[selector]);
        if (!target) {
            // dispatchGated casts the target to this class without a check, so the default has to
            // be the client itself.
            target = this;
        }
    }
    return IOUserClient::externalMethod(selector, arguments, dispatch, target, reference);
}

IOReturn com_velnor_kdt_BoardUserClient::dispatchGated(OSObject* target, void* reference,
                                                       IOExternalMethodArguments* arguments)
{
    auto* client = static_cast<com_velnor_kdt_BoardUserClient*>(target);
    // The gate is null before start succeeds and after cleanUp, so a call arriving then gets an
    // error and its handler does not run.
    if (!client->m_commandGate) {
        return kIOReturnNotAttached;
    }
    const Handler handler = static_cast<const MethodDispatch*>(reference)->handler;
    // The handler runs on the calling thread while the gate is held, which keeps it from
    // overlapping other work on the board's work loop. Its return value becomes the result of the
    // call.
    return client->m_commandGate->runInGate([&] { return (client->*handler)(arguments); });
}
