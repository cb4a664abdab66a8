// Our kernel side as a whole: boots the registry (root and IOResources, the kernel's service, message and
// interrupt threads, the personalities of the linked kernel extensions) and shuts it down; drives system power.
#pragma once

#include <IOKit/IOService.h>

class IOKernel {
public:
    // False when it is already up.
    static bool boot();
    static bool isBooted();

    enum class Shutdown { PowerOff, Restart };
    // systemWillShutdown on every service (clients before their providers), then terminates the whole
    // registry, stops the kernel's threads and waits for the kernel threads that drivers started to end.
    static void shutdown(Shutdown kind = Shutdown::PowerOff);

    // Waits until no matching, termination or power change is queued or running.
    static void waitQuiet();
    // Every power-managed driver to its lowest state (clients before providers) or to its highest state
    // (providers first); returns when all have changed.
    static void setSystemPower(bool on);

    // The service that tests and hosts attach bus nubs to, and that resource drivers match (IOResources).
    static IOService* resources();
};
