// What the foundation's services and user clients share: opening a client, checking its provider, routing its
// selectors, closing it.
#pragma once

#include <IOKit/IOLib.h>
#include <IOKit/IOService.h>
#include <IOKit/IOUserClient.h>

#include <array>

namespace com_velnor_kdt_DriverHelpers {

// Log line of each outcome; NULL for an outcome that logs nothing.
struct UserClientCreationLines {
    const char* allocationFailed;
    const char* initWithTaskFailed;
    const char* attachFailed;
    const char* startFailed;
    const char* success;
};

// Takes `client` (freshly allocated, or NULL when the allocation failed) and either hands it out in *handler or
// releases it. kIOReturnNoMemory, kIOReturnBadArgument (initWithTask) or kIOReturnUnsupported (attach, start).
IOReturn OpenUserClient(IOService* provider, IOUserClient* client, task_t owningTask, void* securityID, UInt32 type,
                        OSDictionary* properties, IOUserClient** handler, const UserClientCreationLines& lines);

// The provider as the class the client serves, or NULL after logging "%s: Unexpected provider.\n".
template <class Provider>
Provider* ExpectedProvider(IOUserClient* client, IOService* provider)
{
    Provider* expected = OSDynamicCast(Provider, provider);
    if (!expected) {
        IOLog("%s: Unexpected provider.\n", client->getName());
    }
    return expected;
}

// clientClose of every client: terminate unless already inactive.
IOReturn CloseUserClient(IOUserClient* client);

// externalMethod of a client whose selectors are the `count` rows of `table`, each run on `tableTarget`: a
// selector of the table answers kIOReturnNotAttached once the client has lost its provider (`attached` false);
// any other selector, and the arguments it came with, go to IOUserClient as they are.
IOReturn RouteExternalMethod(IOUserClient* client, const IOExternalMethodDispatch* table, uint32_t count,
                             bool attached, OSObject* tableTarget, uint32_t selector,
                             IOExternalMethodArguments* arguments, IOExternalMethodDispatch* dispatch,
                             OSObject* target, void* reference);

template <size_t N>
IOReturn RouteExternalMethod(IOUserClient* client, const std::array<IOExternalMethodDispatch, N>& table,
                             bool attached, OSObject* tableTarget, uint32_t selector,
                             IOExternalMethodArguments* arguments, IOExternalMethodDispatch* dispatch,
                             OSObject* target, void* reference)
{
    return RouteExternalMethod(client, table.data(), uint32_t(N), attached, tableTarget, selector, arguments,
                               dispatch, target, reference);
}

}  // namespace com_velnor_kdt_DriverHelpers
