// The updater's lock is the machine's one: a test process, which runs beside other test runs, takes it (and so do the
// updaters it starts, which inherit its environment) under a name of its own.
#pragma once

#include "CKvExclusiveMutex.h"

#include <stdlib.h>
#include <unistd.h>

#include <string>

// Gives this process and its children their own lock name; the name the updater then takes.
inline std::string usePrivateLockName()
{
    static const std::string prefix = "hl40-test." + std::to_string(getpid()) + ".";
    setenv("HL40_SEMAPHORE_PREFIX", prefix.c_str(), 1);
    return CKvExclusiveMutex::MachineName("VlnUpdtr");
}
