// The clock driver's start-up: identity copied from the clock nub, the board clock fetched, the service published.
#include "ClockDriver.h"

#include <IOKit/IOLib.h>
#include <libkern/c++/OSString.h>

// Brings up the clock service on top of the board's clock nub and hands the nub's clock to user
// clients. start casts the provider, copies the identity strings, fetches the clock and publishes
// the service; any failed step goes through fail, which undoes the superclass start. Clients then
// take the clock from getClockInterface, which gives null again once stop has run.
OSDefineMetaClassAndStructors(com_velnor_kdt_ClockDriver, IOService)

namespace {

// Every function driver carries the box's identity, so programs can match its services to one box.
constexpr const char* kIdentityKeys[] = {"VelnorProductName", "VelnorSoftwareVersion", "VelnorUniqueID"};

}  // namespace

bool com_velnor_kdt_ClockDriver::init(OSDictionary* dictionary)
{
    return IOService::init(dictionary);
}

IOService* com_velnor_kdt_ClockDriver::probe(IOService* provider, SInt32* score)
{
    return IOService::probe(provider, score);
}

void com_velnor_kdt_ClockDriver::free()
{
    IOService::free();
}

bool com_velnor_kdt_ClockDriver::fail(IOService* provider, const char* format, const char* key)
{
    // The format must hold one %s for the driver name, plus a second when a key is passed.
    if (key)
        IOLog(format, getName(), key);
    else
        IOLog(format, getName());
    // Balances the IOService::start that has already succeeded; the constant false lets start
    // return this call directly.
    IOService::stop(provider);
    return false;
}

bool com_velnor_kdt_ClockDriver::start(IOService* provider)
{
    if (!IOService::start(provider))
        return false;
    m_provider = OSDynamicCast(com_velnor_kdt_ClockDevice, provider);
    if (!m_provider)
        return fail(provider, "%s: Unknown provider.\n");
    for (const char* key : kIdentityKeys) {
        OSString* value = OSDynamicCast(OSString, m_provider->getProperty(key));
        if (!value)
            return fail(provider, "%s: provider does not have %s key.\n", key);
        if (!setProperty(key, value))
            return fail(provider, "%s: could not set our own %s key.\n", key);
    }
    m_clock = m_provider->getClockInterfacePointer();
    if (!m_clock)
        return fail(provider, "%s: No Clock interface.\n");
    // Publishing comes last because a user client copies the clock pointer in its own start.
    registerService(0);
    return true;
}

void com_velnor_kdt_ClockDriver::stop(IOService* provider)
{
    m_clock = nullptr;
    IOService::stop(provider);
}
