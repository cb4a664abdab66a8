// A service's state that the kernel keeps for it: registry state, interest notifiers, power management and
// interrupt lines.
#pragma once

#include "Kernel.h"

#include <IOKit/IOService.h>

#include <Machine/Clock.h>

#include <string>

struct IOServicePrivate {
    // Guarded by the registry lock.
    bool registered = false;
    bool firstPublished = false;
    bool firstMatched = false;
    bool inactive = false;
    bool started = false;
    std::vector<std::string> matchedCategories;  // categories of the drivers started on this provider
    std::vector<IONotifier*> interest;           // general-interest notifiers, retained

    // Power management, guarded by pmLock.
    std::mutex pmLock;
    bool pmRegistered = false;
    bool pmStopped = false;
    bool pmChanging = false;
    bool pmAcknowledged = false;
    IOService* controllingDriver = nullptr;
    std::vector<IOPMPowerState> powerStates;
    unsigned long powerState = 0;
    Machine::WaitQueue pmChanged;

    // Interrupt lines, guarded by interruptLock.
    struct InterruptLine {
        int type = kIOInterruptTypeEdge;
        OSObject* target = nullptr;
        IOInterruptAction handler = nullptr;
        void* refCon = nullptr;
        bool registered = false;
        bool enabled = false;
        bool pending = false;
        bool queued = false;
        bool running = false;
        bool blocked = false;  // its handler once started a platform wait
    };
    std::mutex interruptLock;
    std::vector<InterruptLine> lines;
    Machine::WaitQueue handlerDone;
};

// The kernel side of services, with access to their private state.
class IOServiceKernel {
public:
    static IOServicePrivate& priv(const IOService* service) { return service->priv(); }

    static void match(IOService* service);
    static void terminatePhase2(std::vector<IOService*> subtree, IOOptionBits options);
    static void changePowerState(IOService* service, unsigned long ordinal);
    static void deliverInterrupt(IOService* service, int source);
    // Services whose class and properties satisfy `table` (provider class, name, properties, then the
    // service's own matchPropertyTable).
    static bool matches(IOService* service, OSDictionary* table, SInt32* score);
    // Registered, active services of the registry, top-down, retained.
    static std::vector<IOService*> registeredServices();
    static void notify(const OSSymbol* type, IOService* service);
    // registerInterest; `inPlace` for a handler that never blocks (MessageDelivery.h).
    static IONotifier* registerInterest(IOService* service, const OSSymbol* typeOfInterest,
                                        IOServiceInterestHandler handler, void* target, void* ref, bool inPlace);
};
