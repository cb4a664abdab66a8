// What the nubs of the board driver share: starting on the driver that publishes them.
#pragma once

#include <IOKit/IOCommandGate.h>
#include <IOKit/IOLib.h>
#include <IOKit/IOService.h>
#include <IOKit/IOWorkLoop.h>

namespace com_velnor_kdt_Quarnheim {

// The base start (its failure logged with `baseStartFailed` when given), then the provider as the board driver the
// nub serves. A nub started on any other provider refuses to start.
template <class Driver>
bool startBoardNub(IOService* nub, IOService* provider, Driver** driver, const char* baseStartFailed = nullptr)
{
    if (!nub->IOService::start(provider)) {
        if (baseStartFailed) {
            IOLog("%s", baseStartFailed);
        }
        return false;
    }
    *driver = OSDynamicCast(Driver, provider);
    if (!*driver) {
        IOLog("%s: Unexpected provider.\n", nub->getName());
        nub->IOService::stop(provider);
        return false;
    }
    return true;
}

}  // namespace com_velnor_kdt_Quarnheim
