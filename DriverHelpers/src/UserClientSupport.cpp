// What the foundation's services and user clients share: opening a client, routing its selectors, closing it.
#include <DriverHelpers/UserClientSupport.h>

#include <IOKit/IOLib.h>

namespace com_velnor_kdt_DriverHelpers {

namespace {

// Carries a user client through its life: OpenUserClient takes a freshly allocated client through
// init, attach and start, RouteExternalMethod directs its calls, and CloseUserClient starts its
// termination. Opening undoes the steps already taken when one fails, and hands the client out
// only after all have succeeded. The log lines are optional, and a null one prints nothing.
void logLine(const char* line)
{
    if (line) {
        IOLog("%s", line);
    }
}

}  // namespace

IOReturn OpenUserClient(IOService* provider, IOUserClient* client, task_t owningTask, void* securityID, UInt32 type,
                        OSDictionary* properties, IOUserClient** handler, const UserClientCreationLines& lines)
{
    // Callers pass the allocation result straight in, so a failed allocation is handled here.
    if (!client) {
        logLine(lines.allocationFailed);
        return kIOReturnNoMemory;
    }
    if (!client->initWithTask(owningTask, securityID, type, properties)) {
        logLine(lines.initWithTaskFailed);
        client->release();
        return kIOReturnBadArgument;
    }
    if (!client->attach(provider)) {
        logLine(lines.attachFailed);
        client->release();
        return kIOReturnUnsupported;
    }
    if (!client->start(provider)) {
        logLine(lines.startFailed);
        // A failed start must undo the attach before the release; the earlier failures have no
        // attachment to undo.
        client->detach(provider);
        client->release();
        return kIOReturnUnsupported;
    }
    logLine(lines.success);
    *handler = client;
    return kIOReturnSuccess;
}

IOReturn CloseUserClient(IOUserClient* client)
{
    // A client that is already inactive is not terminated again, so a repeated close still returns
    // success.
    if (!client->isInactive()) {
        client->terminate(0);
    }
    return kIOReturnSuccess;
}

IOReturn RouteExternalMethod(IOUserClient* client, const IOExternalMethodDispatch* table, uint32_t count,
                             bool attached, OSObject* tableTarget, uint32_t selector,
                             IOExternalMethodArguments* arguments, IOExternalMethodDispatch* dispatch,
                             OSObject* target, void* reference)
{
    if (selector < count) {
        if (!attached) {
            return kIOReturnNotAttached;
        }
        // The table entry and target replace whatever the caller passed. The cast only fits the
        // base method's non-const parameter.
        dispatch = const_cast<IOExternalMethodDispatch*>(&table[selector]);
        target = tableTarget;
    }
    // The qualified call bypasses virtual dispatch; a virtual call would re-enter the client's own
    // externalMethod and recurse. Selectors outside the table arrive here with the caller's
    // dispatch and target unchanged.
    return client->IOUserClient::externalMethod(selector, arguments, dispatch, target, reference);
}

}  // namespace com_velnor_kdt_DriverHelpers
