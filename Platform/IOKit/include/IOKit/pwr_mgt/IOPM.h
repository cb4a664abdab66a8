// Power management: power-state records and their flags.
#pragma once

#include <IOKit/IOTypes.h>

typedef unsigned long IOPMPowerFlags;

enum {
    kIOPMPowerOn = 0x00000002,
    kIOPMDeviceUsable = 0x00008000,
    kIOPMLowPower = 0x00010000,
};

// setPowerState answers kIOPMAckImplied when the change is done, or the longest time in microseconds it
// may take, and then calls acknowledgeSetPowerState when done.
enum { kIOPMAckImplied = 0, kIOPMWillAckLater = 1 };
enum { IOPMNoErr = 0 };

constexpr unsigned long kIOPMPowerStateVersion1 = 1;

struct IOPMPowerState {
    unsigned long version;
    IOPMPowerFlags capabilityFlags;
    IOPMPowerFlags outputPowerCharacter;
    IOPMPowerFlags inputPowerRequirement;
    unsigned long staticPower;
    unsigned long stateOrder;
    unsigned long powerToAttain;
    unsigned long timeToAttain;
    unsigned long settleUpTime;
    unsigned long timeToLower;
    unsigned long settleDownTime;
    unsigned long powerDomainBudget;
};
